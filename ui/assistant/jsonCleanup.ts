// Clean-up steps for AI answers that should be JSON. Models like to wrap JSON
// in code fences or add a sentence around it; each caller applies the steps
// that suit how its answers tend to go wrong.

// Only a fence at the very start or the very end counts, so an answer that
// merely mentions a fence inside its text is left alone.
export function stripCodeFences(text: string): string {
  return text.replace(/^```(?:json)?\s*/i, '').replace(/\s*```$/, '').trim();
}

// Takes the first fenced block out of a longer answer.
export function unwrapFencedBlock(text: string): string {
  const match = /```(?:json)?\s*([\s\S]+?)\s*```/.exec(text);
  return match ? match[1].trim() : text;
}

// Drops prose before the first "{" and after the last "}".
export function sliceOuterBraces(text: string): string {
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  return first >= 0 && last > first ? text.slice(first, last + 1) : text;
}
