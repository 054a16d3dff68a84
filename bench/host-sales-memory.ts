// Memory of the desktop host's web process over a day of sales: the real host under Xvfb
// with the local backend, 300 cash sales in a row (each printed by itself and followed by
// "New sale"), the web process's proportional set size (PSS, from its smaps_rollup) shown
// every 50 sales, with its anonymous part (Pss_Anon) beside it. Three runs, each in a fresh host: receipts sent raw to a private CUPS
// queue; receipts sent to the browser's print dialog; and silent printing to a queue
// that is not there, so each receipt falls back to the dialog with a notice. A warm-up of sales comes first,
// so the figures show what sales leave behind, not what the first sale loads.
//
// Run on demand (make bench). The web process's memory moves with the engine's garbage
// collector, so a reading is taken after a short idle pause; compare growth within one run.
// Total PSS also moves with the other WebKit processes on the machine (the shared
// libraries' pages are split among them: ±45 MB seen on a shared machine); Pss_Anon, the
// process's own heap, does not, and is the figure to compare when others run.
//
//   KORVANE_BENCH_SALES    sales per run after the warm-up (300)
//   KORVANE_BENCH_WARMUP   warm-up sales (100: the first sales' growth, which levels
//                          off, is not what a day of sales leaves behind)
//   KORVANE_BENCH_EVERY    sales between readings (50)
//   KORVANE_BENCH_PATHS    "raw,browser,fallback" (default), or some of them

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { HostSession, hostBinary } from "../tests/e2e/host-harness";
import { requireFreePort, startE2eBackend, type E2eBackend } from "../tests/e2e/support/e2e-backend";

const SALES = Number(process.env.KORVANE_BENCH_SALES ?? 300);
const WARMUP = Number(process.env.KORVANE_BENCH_WARMUP ?? 100);
const EVERY = Number(process.env.KORVANE_BENCH_EVERY ?? 50);
const PATHS = (process.env.KORVANE_BENCH_PATHS ?? "raw,browser,fallback").split(",").map((path) => path.trim());
// What 300 sales after the warm-up may add to the web process.
const TARGET_MB = 20;

const SANDBOX = resolve(import.meta.dirname, "../native/printers/tests/cups-sandbox.sh");
const HOST_ORIGINS = ["korvane://localhost", "http://korvane.localhost"];
// The page compiled into the host talks to the local backend at its default address and
// key (web/shared/data/backend-client.ts, which reads build settings Node does not have).
const BACKEND_PORT = 54321;
const BACKEND_ANON_KEY = "sb_publishable_korvane_local";
const QUEUE = "Receipt";
const SALE_TIMEOUT_MS = 30_000;

type PrintPath = "raw" | "browser" | "fallback";

const HARDWARE: Record<PrintPath, Record<string, unknown>> = {
  raw: { print_mode: "device_server", printer_name: QUEUE, paper_width: 80, cash_drawer: true, auto_print: true },
  browser: { print_mode: "browser", printer_name: "", paper_width: 80, cash_drawer: false, auto_print: true },
  // Silent printing to a queue the print server does not have: every receipt falls back to
  // the print dialog, with a notice to the cashier.
  fallback: { print_mode: "device_server", printer_name: "Missing", paper_width: 80, cash_drawer: true, auto_print: true },
};

const STATUS: Record<PrintPath, string> = {
  raw: `Receipt sent to ${QUEUE}.`,
  browser: "Receipt sent to the browser's print dialog.",
  fallback: "Receipt sent to the browser's print dialog.",
};

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** The processes below *root*, by their parent links in /proc. */
function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
    } catch {
      // Ended while the list was read.
    }
  }
  const found: number[] = [];
  const queue = [root];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift() as number) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

/** The host's page process: the WebKitWebProcess below it (there is one page). */
function webProcess(hostPid: number): number {
  const found = descendants(hostPid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim().startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
  if (found.length !== 1) throw new Error(`expected one web process below the host, found ${found.length}`);
  return found[0] as number;
}

/** One reading of the web process: total PSS and its anonymous part, in MB. */
interface Reading {
  pss: number;
  anon: number;
}

function readMemory(pid: number): Reading {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const mb = (field: string) => {
    const kb = new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(rollup)?.[1];
    if (kb === undefined) throw new Error(`no ${field} in /proc/${pid}/smaps_rollup`);
    return Number(kb) / 1024;
  };
  return { pss: mb("Pss"), anon: mb("Pss_Anon") };
}

const shown = (reading: Reading) => `${reading.pss.toFixed(1)} MB (Pss_Anon ${reading.anon.toFixed(1)} MB)`;
const growth = (from: Reading, to: Reading): Reading => ({ pss: to.pss - from.pss, anon: to.anon - from.anon });

// One sale in the page, as one script: the fields filled as typing fills them (React
// reads the input events), "Complete sale", the receipt's status, "New sale", and the
// register's form again. Answers null, or what went wrong with the page's text.
const SALE_SCRIPT = `
const [item, status, timeoutMs, done] = arguments;
const started = Date.now();
const find = (xpath) => document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
const field = (label) => find("//label[normalize-space(text())='" + label + "']/input");
// Only a button the cashier can see: the register stays in the page, hidden, while the
// sale-complete screen shows.
const button = (name) => {
  const found = document.evaluate("//button[normalize-space(.)='" + name + "']", document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
  for (let i = 0; i < found.snapshotLength; i++) if (found.snapshotItem(i).checkVisibility()) return found.snapshotItem(i);
  return null;
};
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
const type = (label, text) => {
  const input = field(label);
  if (!input) throw new Error("no field " + label);
  setValue.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const until = (test, what, next) => {
  const step = () => {
    let value = null;
    try { value = test(); } catch (error) { return done(String(error)); }
    if (value) return next(value);
    if (Date.now() - started > timeoutMs) return done("timed out waiting for " + what + ": " + document.body.innerText);
    setTimeout(step, 20);
  };
  step();
};
until(() => { const b = button("Complete sale"); return b && !b.disabled && field("Item name") ? b : null; }, "the register", () => {
  type("Item name", item);
  type("Quantity", "2");
  type("Price", "4.50");
  type("Tax rate (%)", "10");
  type("Cash received", "20");
  // The values reach React's state on its next render; the button reads that state.
  setTimeout(() => {
    button("Complete sale").click();
    until(() => document.body.innerText.includes(status) && button("New sale"), "the receipt", (next) => {
      next.click();
      until(() => button("Complete sale"), "the next sale", () => done(null));
    });
  }, 0);
});`;

async function runPath(path: PrintPath, backend: E2eBackend, cupsServer: string): Promise<Reading[]> {
  await backend.db.query("update public.businesses set settings = $1 where id = $2", [
    JSON.stringify({ hardware: HARDWARE[path] }),
    backend.business.id,
  ]);
  const host = await HostSession.start({ env: { CUPS_SERVER: cupsServer } });
  try {
    const find = async (xpath: string) => {
      await host.waitFor(xpath, `return document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue ? true : null;`, 30_000);
      const found = (await host.session("POST", "/element", { using: "xpath", value: xpath })) as Record<string, string>;
      return Object.values(found)[0] as string;
    };
    const type = async (label: string, text: string) => {
      const element = await find(`//label[normalize-space(text())='${label}']/input`);
      await host.session("POST", `/element/${element}/clear`, {});
      await host.session("POST", `/element/${element}/value`, { text });
    };
    const click = async (xpath: string) => host.session("POST", `/element/${await find(xpath)}/click`, {});

    await type("E-mail", backend.owner.email);
    await type("Password", backend.owner.password);
    await click("//button[normalize-space(.)='Sign in']");
    await click("//label[normalize-space(.)='Register 1']/input");
    // A register whose shift is still open (an earlier path's) continues it.
    await click("//button[normalize-space(.)='Open shift' or normalize-space(.)='Continue shift']");

    const pid = webProcess(host.hostPid as number);
    const sale = async (index: number) => {
      const failure = await host.executeAsync<string | null>(SALE_SCRIPT, `Item ${index}`, STATUS[path], SALE_TIMEOUT_MS);
      if (failure) throw new Error(`${path} sale ${index}: ${failure}`);
    };
    const reading = async () => {
      // A moment of idle for the engine's collector, as between customers.
      await sleep(2000);
      return readMemory(pid);
    };

    for (let i = 0; i < WARMUP; i++) await sale(i);
    const first = await reading();
    const readings = [first];
    console.log(`${path}: after ${WARMUP} warm-up sales ${shown(first)}`);
    const started = Date.now();
    for (let i = 1; i <= SALES; i++) {
      await sale(WARMUP + i);
      if (i % EVERY === 0 || i === SALES) {
        const now = await reading();
        readings.push(now);
        const added = growth(first, now);
        console.log(
          `${path}: +${String(i).padStart(3)} sales  ${shown(now)}  (${added.pss.toFixed(1)} MB, Pss_Anon ${added.anon.toFixed(1)} MB over the warm-up)`,
        );
      }
    }
    console.log(`${path}: ${((Date.now() - started) / SALES).toFixed(0)} ms per sale`);
    return readings;
  } finally {
    await host.stop();
  }
}

if (!existsSync(hostBinary)) throw new Error(`the host is not built: ${hostBinary}`);
await requireFreePort(BACKEND_PORT);
const sandboxDir = mkdtempSync(join(tmpdir(), "korvane-cups-"));
let backend: E2eBackend | undefined;
try {
  const started = execFileSync("bash", [SANDBOX, "start", sandboxDir, "--owner-pid", String(process.pid), QUEUE], { encoding: "utf8" });
  const facts = Object.fromEntries(started.trim().split("\n").map((line) => line.split("=", 2) as [string, string]));
  backend = await startE2eBackend({
    origins: HOST_ORIGINS,
    settings: { hardware: HARDWARE.raw },
    port: BACKEND_PORT,
    anonKey: BACKEND_ANON_KEY,
  });
  const results: string[] = [];
  for (const path of PATHS) {
    if (!(path in HARDWARE)) throw new Error(`unknown print path ${path}`);
    const readings = await runPath(path as PrintPath, backend, facts.CUPS_SERVER ?? "");
    const added = growth(readings[0] as Reading, readings[readings.length - 1] as Reading);
    results.push(
      `${path}: ${SALES} sales added ${added.pss.toFixed(1)} MB PSS to the web process (target: under ${TARGET_MB} MB; ratio ${(added.pss / TARGET_MB).toFixed(2)}), ` +
        `Pss_Anon ${added.anon.toFixed(1)} MB (ratio ${(added.anon / TARGET_MB).toFixed(2)})`,
    );
  }
  for (const line of results) console.log(line);
} finally {
  await backend?.stop().catch(() => undefined);
  try {
    execFileSync("bash", [SANDBOX, "stop", sandboxDir]);
  } finally {
    rmSync(sandboxDir, { recursive: true, force: true });
  }
}
