// The smallest step of the page's clock, which bounds what a single timed run
// can show: 0.1 ms in an ordinary page, a few microseconds in a
// cross-origin isolated one.

export function clockStep() {
  let smallest = Infinity;
  for (let i = 0; i < 200; i += 1) {
    const a = performance.now();
    let b = performance.now();
    while (b === a) b = performance.now();
    smallest = Math.min(smallest, b - a);
  }
  return smallest;
}
