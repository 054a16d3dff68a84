// The least an HTTP front for the database can do, as the floor under the gateway's
// figures: Node's own HTTP server in its own process, no routing, no token check, one
// pool of connections that carry the caller's settings, and for each request the
// gateway's own statement, prepared and given the request's value as a parameter;
// "/empty" answers at once, for the cost of the HTTP round trip alone.
// Started by gateway-bench.ts with DATABASE_URL, PORT and CALLER_SETUP.
import http from "node:http";
import pg from "pg";

const pool = new pg.Pool({ connectionString: process.env.DATABASE_URL, max: 8, idleTimeoutMillis: 0 });
const setup = process.env.CALLER_SETUP as string;
const carried = new WeakSet<pg.PoolClient>();

const READ = `select coalesce(json_agg(_r), '[]')::text as body, count(*)::int as row_count from (select _t."settings" from public."businesses" as _t where _t."id" = $1::text::uuid) as _r`;
const INSERT = `insert into public."print_job_history" ("business_id", "printer_id", "invoice_id", "status", "template_type", "created_by") select "business_id", "printer_id", "invoice_id", "status", "template_type", "created_by" from jsonb_populate_recordset(null::public."print_job_history", $1::text::jsonb)`;

async function run(name: string, text: string, value: string): Promise<string | undefined> {
  const client = await pool.connect();
  try {
    if (!carried.has(client)) {
      await client.query(setup);
      carried.add(client);
    }
    const result = await client.query({ name, text, values: [value] });
    return (result.rows[0] as { body?: string } | undefined)?.body;
  } finally {
    client.release();
  }
}

const server = http.createServer((request, response) => {
  const fail = () => {
    response.writeHead(500);
    response.end();
  };
  if (request.url === "/empty") {
    // The HTTP round trip alone, with no statement behind it.
    response.writeHead(200, { "content-type": "application/json" });
    response.end("{}");
    return;
  }
  if (request.method === "GET") {
    const id = new URLSearchParams((request.url ?? "").split("?")[1] ?? "").get("id") ?? "";
    run("floor_read", READ, id).then((body) => {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(body ?? "[]");
    }, fail);
    return;
  }
  const chunks: Buffer[] = [];
  request.on("data", (chunk: Buffer) => chunks.push(chunk));
  request.on("end", () => {
    run("floor_insert", INSERT, `[${Buffer.concat(chunks).toString("utf8")}]`).then(() => {
      response.writeHead(201);
      response.end();
    }, fail);
  });
});
server.listen(Number(process.env.PORT), "127.0.0.1", () => console.log("listening on", process.env.PORT));
process.on("SIGTERM", () => {
  server.close();
  void pool.end();
});
