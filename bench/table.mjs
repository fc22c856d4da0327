// What the benchmarks share: the figures of a set of timings, and their plain-text table.

// The median (the upper middle one of an even count), the smallest and the largest of `samples`.
export function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
}

// Prints `header` and `lines` (rows of texts) in columns two spaces apart, with a rule under the
// header: the first column aligned left, the figures right.
export function printColumns(header, lines) {
  const widths = header.map((title, column) => Math.max(title.length, ...lines.map((line) => line[column].length)));
  const format = (cells) =>
    cells.map((cell, column) => (column === 0 ? cell.padEnd(widths[column]) : cell.padStart(widths[column]))).join('  ');
  console.log(format(header));
  console.log(widths.map((width) => '-'.repeat(width)).join('  '));
  for (const line of lines) console.log(format(line));
}
