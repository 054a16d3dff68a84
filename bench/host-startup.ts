// Time from the start of the host process to the load event of its start page,
// under Xvfb. Run on demand (make bench); figures are only comparable within one run.

import { HostSession } from "../tests/e2e/host-harness";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 7);
const targetMs = 800;

const samples: number[] = [];
for (let run = 0; run < runs; run++) {
  const host = await HostSession.start();
  try {
    // The page's own clock: the load event as wall-clock time.
    const loadAt = await host.waitFor<number>(
      "the load event",
      `const entry = performance.getEntriesByType("navigation")[0];
       return entry && entry.loadEventStart > 0 ? performance.timeOrigin + entry.loadEventStart : null;`,
    );
    samples.push(loadAt - host.spawnedAt);
  } finally {
    await host.stop();
  }
}

samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)] ?? NaN;
const format = (ms: number) => `${ms.toFixed(0)} ms`;
console.log(`host start to load event, ${runs} runs: median ${format(median)}, min ${format(samples[0] ?? NaN)}, max ${format(samples[samples.length - 1] ?? NaN)}`);
console.log(`median / target (${targetMs} ms): ${(median / targetMs).toFixed(2)}`);
