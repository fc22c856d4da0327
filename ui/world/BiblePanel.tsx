// The Bible tab's content: the entities the open chapter names and the
// related Story Bible passages. It is filled in with the world views.
export function BiblePanel() {
  return <div className="h-full" data-testid="bible-panel" />;
}
