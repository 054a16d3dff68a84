// The local backend in-process for end-to-end runs: PGlite in memory, a random loopback
// port, and the page's origin allowed by CORS exactly as a deployed page would need.
import { randomBytes } from "node:crypto";
import { createServer } from "node:net";
import { createBusiness, createUser } from "../../../backend/gateway/accounts";
import { openDatabase, type Database } from "../../../backend/gateway/db";
import { createGateway, type Gateway } from "../../../backend/gateway/server";

export interface E2eBackend {
  url: string;
  anonKey: string;
  db: Database;
  owner: { email: string; password: string; id: string };
  business: { id: string; storeId: string };
  /** The business's registers by name ("Register 1", "Register 2"), as a till lists them. */
  registers: Record<string, string>;
  stop(): Promise<void>;
}

export interface E2eBackendOptions {
  /** Origins of the page, allowed by CORS. */
  origins: string[];
  /** The business's settings document. */
  settings: Record<string, unknown>;
  /** 0 for a free port; the page's built-in address when the page cannot be rebuilt. */
  port?: number;
  /** The public client key; generated unless the page has one built in. */
  anonKey?: string;
}

export async function startE2eBackend({ origins, settings, port = 0, anonKey: givenKey }: E2eBackendOptions): Promise<E2eBackend> {
  const db = await openDatabase({});
  let gateway: Gateway | null = null;
  try {
    const anonKey = givenKey ?? `sb_publishable_e2e_${randomBytes(6).toString("hex")}`;
    gateway = await createGateway({
      db,
      jwtSecret: randomBytes(32).toString("hex"),
      anonKey,
      corsOrigins: origins,
      log: () => undefined,
    });
    const url = await gateway.listen(port).catch((error: unknown) => {
      if (port !== 0 && (error as NodeJS.ErrnoException).code === "EADDRINUSE") throw portTakenError(port);
      throw new Error(`the local backend cannot listen on 127.0.0.1:${port} (${String(error)})`);
    });
    const business = await createBusiness(db, { name: "Corner Shop", currency: "USD", settings });
    await db.query("update public.businesses set address = $1, phone = $2 where id = $3", ["1 High Street", "555-0100", business.id]);
    const email = "owner@corner.test";
    const password = `Pw-${randomBytes(9).toString("base64url")}9!`;
    const user = await createUser(db, { email, password, businessId: business.id, role: "owner", fullName: "Ada Owner" });
    const registers: Record<string, string> = {};
    for (const name of ["Register 1", "Register 2"]) {
      const [row] = await db.query<{ id: string }>(
        "insert into public.pos_terminals (business_id, store_id, name) values ($1, $2, $3) returning id::text as id",
        [business.id, business.storeId, name],
      );
      registers[name] = (row as { id: string }).id;
    }
    const running = gateway;
    return {
      url,
      anonKey,
      db,
      owner: { email, password, id: user.id },
      business,
      registers,
      async stop() {
        await running.close();
        await db.close();
      },
    };
  } catch (error) {
    await gateway?.close().catch(() => undefined);
    await db.close().catch(() => undefined);
    throw error;
  }
}

function portTakenError(port: number): Error {
  return new Error(
    `port ${port} on 127.0.0.1 is taken: this test needs it for the local backend, because the page built into ` +
      `the host talks to that address. A backend started by \`make run\` may be running; stop it and run the suite again.`,
  );
}

/** Fails plainly when a fixed port the backend must take is already in use. */
export async function requireFreePort(port: number): Promise<void> {
  const free = await new Promise<boolean>((done) => {
    const probe = createServer();
    probe.once("error", () => done(false));
    probe.listen({ port, host: "127.0.0.1", exclusive: true }, () => probe.close(() => done(true)));
  });
  if (!free) throw portTakenError(port);
}
