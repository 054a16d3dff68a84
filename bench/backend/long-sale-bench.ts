// One oversized sale: a create_pos_sale body of many empty lines (about 1 MB), sent
// through an in-process gateway on PGlite (or the PostgreSQL server of DATABASE_URL),
// against an ordinary two-line sale in the same run. Reports the answer, its time and
// the ratio to the ordinary sale; then how long another business's read waits behind it.
// Then the refusal's time as a multiple of parsing the body, and another business's
// reads while two such sales are under way against its reads on a quiet gateway.
//   usage: npx tsx bench/backend/long-sale-bench.ts [--lines 330000] [--rounds 3]
import { spawn } from "node:child_process";
import { performance } from "node:perf_hooks";
import { startTestGateway } from "../../backend/gateway/testing";

const args = process.argv.slice(2);
const option = (name: string, fallback: number) => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 ? Number(args[index + 1]) : fallback;
};
const LINES = option("lines", 330_000);
const ROUNDS = option("rounds", 3);

// Sends two oversized sales at once; writes "sending" once they are built, then their statuses.
const SELLER = `
const env = process.env;
const body = '{"p_business_id":"' + env.SALE_BUSINESS + '","p_store_id":"' + env.SALE_STORE + '","p_total_amount":2,"p_items":[' + Array(Number(env.SALE_BODY_LINES)).fill("{}").join(",") + ']}';
const headers = { apikey: env.SALE_KEY, authorization: "Bearer " + env.SALE_TOKEN, "content-type": "application/json" };
process.stdout.write("sending ");
const statuses = await Promise.all([0, 1].map(() => fetch(env.SALE_URL, { method: "POST", headers, body }).then(async (r) => { await r.text(); return r.status; }, () => "reset")));
process.stdout.write(statuses.join(" ") + "\\n");
`;

async function signIn(url: string, anonKey: string, email: string, password: string): Promise<string> {
  const response = await fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: anonKey, "content-type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  const body = (await response.json()) as { access_token?: string };
  if (!body.access_token) throw new Error(`sign-in failed: ${response.status}`);
  return body.access_token;
}

async function main() {
  const gateway = await startTestGateway({ databaseUrl: process.env.DATABASE_URL });
  try {
    const shop = await gateway.createBusiness({ name: "Long receipts" });
    const owner = await gateway.createUser({ businessId: shop.id, role: "owner" });
    const other = await gateway.createBusiness({ name: "Next door" });
    const neighbour = await gateway.createUser({ businessId: other.id, role: "owner" });
    const token = await signIn(gateway.url, gateway.anonKey, owner.email, owner.password);
    const neighbourToken = await signIn(gateway.url, gateway.anonKey, neighbour.email, neighbour.password);

    const saleBody = (lines: string) =>
      `{"p_business_id":"${shop.id}","p_store_id":"${shop.storeId}","p_total_amount":2,"p_items":[${lines}]}`;
    const longBody = saleBody(Array(LINES).fill("{}").join(","));
    const shortBody = saleBody('{"name":"Tea","quantity":1,"unit_price":1},{"name":"Cake","quantity":1,"unit_price":1}');
    // A request that gets no answer (a reset connection) is reported, not thrown.
    const timed = async (url: string, init: RequestInit) => {
      const started = performance.now();
      try {
        const response = await fetch(url, init);
        const text = await response.text();
        return { ms: performance.now() - started, status: String(response.status), text };
      } catch (failure) {
        const cause = (failure as { cause?: { code?: string } }).cause?.code ?? String(failure);
        return { ms: performance.now() - started, status: `no answer (${cause})`, text: "" };
      }
    };
    const send = (body: string, bearer: string) =>
      timed(`${gateway.url}/rest/v1/rpc/create_pos_sale`, {
        method: "POST",
        headers: { apikey: gateway.anonKey, authorization: `Bearer ${bearer}`, "content-type": "application/json" },
        body,
      });
    const neighbourRead = () =>
      timed(`${gateway.url}/rest/v1/stores?select=id`, {
        headers: { apikey: gateway.anonKey, authorization: `Bearer ${neighbourToken}` },
      });

    console.log(`database: ${process.env.DATABASE_URL ? "PostgreSQL" : "PGlite"}; long sale ${LINES} lines, ${(longBody.length / 1e6).toFixed(2)} MB`);
    await send(shortBody, token); // warm up
    for (let round = 1; round <= ROUNDS; round++) {
      const ordinary = await send(shortBody, token);
      const long = send(longBody, token);
      // The neighbour's read goes out while the long sale is being handled.
      await new Promise((resolve) => setTimeout(resolve, 20));
      const read = await neighbourRead();
      const answered = await long;
      console.log(
        `round ${round}: long sale ${answered.status} in ${answered.ms.toFixed(0)} ms (${(answered.ms / ordinary.ms).toFixed(1)}x an ordinary sale of ${ordinary.ms.toFixed(1)} ms); ` +
          `neighbour's read ${read.status} in ${read.ms.toFixed(0)} ms; answer: ${answered.text.slice(0, 120)}`,
      );
    }

    // The refusal against what reading the body costs at all (JSON.parse of the same text),
    // and the neighbour's reads while two long sales are under way against its quiet reads.
    const median = (values: number[]) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)] as number;
    const parseMs: number[] = [];
    for (let index = 0; index < 5; index++) {
      const started = performance.now();
      JSON.parse(longBody);
      parseMs.push(performance.now() - started);
    }
    const refusalMs: number[] = [];
    for (let index = 0; index < ROUNDS; index++) refusalMs.push((await send(longBody, token)).ms);
    const quiet: number[] = [];
    for (let index = 0; index < 20; index++) quiet.push((await neighbourRead()).ms);
    let resets = 0;
    const during: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      // The two sales come from a process of their own, so that building and sending
      // their bodies does not count against the gateway.
      const seller = spawn(process.execPath, ["--input-type=module", "-e", SELLER], {
        env: { ...process.env, SALE_URL: `${gateway.url}/rest/v1/rpc/create_pos_sale`, SALE_KEY: gateway.anonKey, SALE_TOKEN: token, SALE_BODY_LINES: String(LINES), SALE_BUSINESS: shop.id, SALE_STORE: shop.storeId },
        stdio: ["ignore", "pipe", "inherit"],
      });
      let output = "";
      seller.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
      const finished = new Promise<void>((resolve) => seller.once("exit", () => resolve()));
      let done = false;
      void finished.then(() => (done = true));
      await new Promise<void>((resolve) => seller.stdout.once("data", () => resolve()));
      // Reads one after the other on a kept-alive connection until both sales are answered.
      while (!done) {
        const read = await neighbourRead();
        if (read.status !== "200") resets += 1;
        during.push(read.ms);
      }
      await finished;
      const statuses = output.trim().split(/\s+/).slice(1);
      resets += statuses.filter((status) => status !== "400").length + Math.max(0, 2 - statuses.length);
    }
    console.log(
      `refusal of a ${LINES}-line sale: median ${median(refusalMs).toFixed(1)} ms = ${(median(refusalMs) / median(parseMs)).toFixed(1)}x JSON.parse of its body (${median(parseMs).toFixed(1)} ms)`,
    );
    console.log(
      `neighbour's read during two such sales at once: median ${median(during).toFixed(1)} ms, slowest ${Math.max(...during).toFixed(1)} ms ` +
        `= ${(median(during) / median(quiet)).toFixed(1)}x / ${(Math.max(...during) / median(quiet)).toFixed(1)}x its quiet median (${median(quiet).toFixed(1)} ms); ` +
        `${during.length} reads; requests without the expected answer (reset or other): ${resets}`,
    );
  } finally {
    await gateway.stop();
  }
}

await main();
