// Opens the page on its project. On a slow start the New Project dialog may have offered itself
// before the project list came; these tests are not about it.
export async function openPage(harness) {
  const { page } = harness;
  await page.goto(harness.url);
  await page.locator('#tut-sidebar [data-chapter-id]').first().waitFor();
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
  if (await page.getByRole('heading', { name: 'New Project' }).isVisible()) {
    await page.getByRole('button', { name: 'Cancel' }).click();
  }
}
