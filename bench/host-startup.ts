// Time from the start of the host process to the load event of its start page,
// under Xvfb, split into phases. Run on demand (make bench); figures are only
// comparable within one run. The first start with an empty profile is reported
// on its own; the others reuse one profile, as every start of a till after its
// first does.
//
// With KORVANE_BENCH_BASELINE set to the path of another build of the host, both
// builds are started in turn (alternating which goes first) and each phase is
// reported for both, with the ratio of this build to the baseline.
//
// Phases (ms, each from the end of the one before):
//   exec and link   process spawned -> main() entered (the dynamic loader)
//   app context     -> the compiled-in application context is built (its own thread)
//   GTK init        -> the display is open
//   web context     -> the engine's context and the page scheme exist
//   view            -> the window and its view exist and the start page is asked for
//   web process     -> the engine's page process runs and has started the navigation
//   first request   -> the first request of the page reaches the asset server
//   main script     -> the asset server has answered the page's main script
//   script run      -> parsed and run (the document's DOMContentLoaded has ended)
//   to load event   -> the page's load event
// The host's own marks need a build that writes them (KORVANE_STARTUP_TRACE);
// for one that does not, only the page's phases and the total are shown.

import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { HostSession, hostBinary, removeHostFolder } from "../tests/e2e/host-harness";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 7);
const baseline = process.env.KORVANE_BENCH_BASELINE ? resolve(process.env.KORVANE_BENCH_BASELINE) : undefined;
const targetMs = 800;

type Marks = Record<string, number>;

interface PageTimes {
  loadAt: number;
  domReadyAt: number;
}

async function startToLoad(binary: string, profile: string): Promise<Marks> {
  const host = await HostSession.start({ profile, binary, env: { KORVANE_STARTUP_TRACE: "1" } });
  try {
    // The page's own clock, as wall-clock times.
    const page = await host.waitFor<PageTimes>(
      "the load event",
      `const entry = performance.getEntriesByType("navigation")[0];
       if (!entry || !(entry.loadEventStart > 0)) return null;
       return { loadAt: performance.timeOrigin + entry.loadEventStart,
         domReadyAt: performance.timeOrigin + entry.domContentLoadedEventEnd };`,
    );
    const marks: Marks = { spawn: 0 };
    for (const line of host.stderr.split("\n")) {
      const [tag, phase, at] = line.trim().split(" ");
      if (tag === "korvane-startup" && phase && at && !(phase in marks)) marks[phase] = Number(at) - host.spawnedAt;
    }
    marks["dom-ready"] = page.domReadyAt - host.spawnedAt;
    marks.load = page.loadAt - host.spawnedAt;
    return marks;
  } finally {
    await host.stop();
  }
}

// Each phase ends at a mark; it starts at the latest earlier mark that was seen.
const phases: [string, string][] = [
  ["exec and link", "main"],
  ["app context", "context"],
  ["GTK init", "gtk-init"],
  ["web context", "web-context"],
  ["view", "view-created"],
  ["web process", "load-started"],
  ["first request", "first-asset-request"],
  ["main script", "main-script-served"],
  ["script run", "dom-ready"],
  ["to load event", "load"],
];

function durations(marks: Marks): Record<string, number> {
  const result: Record<string, number> = {};
  let previous = 0;
  for (const [name, mark] of phases) {
    const at = marks[mark];
    if (at === undefined) continue;
    result[name] = at - previous;
    previous = at;
  }
  result.total = marks.load ?? NaN;
  return result;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? (sorted[Math.floor(sorted.length / 2)] as number) : NaN;
}

function medians(samples: Record<string, number>[]): Record<string, number> {
  const names = new Set(samples.flatMap((sample) => Object.keys(sample)));
  const result: Record<string, number> = {};
  for (const name of names) {
    const values = samples.map((sample) => sample[name]).filter((value): value is number => value !== undefined);
    if (values.length === samples.length) result[name] = median(values);
  }
  return result;
}

const builds = baseline ? [hostBinary, baseline] : [hostBinary];
const profiles = builds.map(() => mkdtempSync(join(tmpdir(), "korvane-bench-")));
try {
  const first = (await startToLoad(hostBinary, profiles[0] as string)).load ?? NaN;
  if (baseline) await startToLoad(baseline, profiles[1] as string);
  const samples: Record<string, number>[][] = builds.map(() => []);
  for (let run = 0; run < runs; run++) {
    // Alternate which build goes first, so neither always meets the other's leftovers.
    const order = run % 2 === 0 ? builds.map((_, i) => i) : builds.map((_, i) => builds.length - 1 - i);
    for (const i of order)
      (samples[i] as Record<string, number>[]).push(durations(await startToLoad(builds[i] as string, profiles[i] as string)));
  }
  const current = medians(samples[0] as Record<string, number>[]);
  const before = baseline ? medians(samples[1] as Record<string, number>[]) : undefined;
  const format = (ms: number | undefined) => (ms === undefined || Number.isNaN(ms) ? "-" : `${ms.toFixed(0)} ms`);

  console.log(`host start to load event, first start (empty profile): ${format(first)}`);
  console.log(`phase medians over ${runs} later starts${before ? " (this build | baseline | ratio)" : ""}:`);
  for (const name of [...phases.map(([phase]) => phase), "total"]) {
    if (!(name in current) && !(before && name in before)) continue;
    const line = [`  ${name.padEnd(14)} ${format(current[name]).padStart(8)}`];
    if (before) {
      const ratio = (current[name] ?? NaN) / (before[name] ?? NaN);
      line.push(`${format(before[name]).padStart(8)}`, Number.isFinite(ratio) ? ratio.toFixed(2) : "-");
    }
    console.log(line.join(" | "));
  }
  console.log(`later-start median / target (${targetMs} ms): ${((current.total ?? NaN) / targetMs).toFixed(2)}`);
} finally {
  for (const profile of profiles) await removeHostFolder(profile);
}
