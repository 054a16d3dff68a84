// Time from the start of the host process to the load event of its start page,
// under Xvfb. Run on demand (make bench); figures are only comparable within one run.
// The first start with an empty profile is reported on its own; the others reuse
// one profile, as every start of a till after its first does.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { HostSession } from "../tests/e2e/host-harness";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 7);
const targetMs = 800;

async function startToLoad(profile: string): Promise<number> {
  const host = await HostSession.start({ profile });
  try {
    // The page's own clock: the load event as wall-clock time.
    const loadAt = await host.waitFor<number>(
      "the load event",
      `const entry = performance.getEntriesByType("navigation")[0];
       return entry && entry.loadEventStart > 0 ? performance.timeOrigin + entry.loadEventStart : null;`,
    );
    return loadAt - host.spawnedAt;
  } finally {
    await host.stop();
  }
}

const profile = mkdtempSync(join(tmpdir(), "korvane-bench-"));
try {
  const first = await startToLoad(profile);
  const samples: number[] = [];
  for (let run = 0; run < runs; run++) samples.push(await startToLoad(profile));
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)] ?? NaN;
  const format = (ms: number) => `${ms.toFixed(0)} ms`;
  console.log(`host start to load event, first start (empty profile): ${format(first)}`);
  console.log(
    `host start to load event, ${runs} later starts: median ${format(median)}, min ${format(samples[0] ?? NaN)}, max ${format(samples[samples.length - 1] ?? NaN)}`,
  );
  console.log(`later-start median / target (${targetMs} ms): ${(median / targetMs).toFixed(2)}`);
} finally {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
