// The desktop host restarted while its backend takes requests and never answers: the
// register opens from what the device kept within one start-up time limit (the session's
// start and the account's rows share it), not after one wait and then another.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_BACKEND_ANON_KEY, DEFAULT_BACKEND_URL } from "../../web/shared/data/backend-client";
import { HostSession, hostBinary, removeHostFolder } from "./host-harness";
import { startBackendStandIn, type BackendStandIn } from "./support/backend-stand-in";
import { requireFreePort, startE2eBackend, type E2eBackend } from "./support/e2e-backend";

const HOST_ORIGINS = ["korvane://localhost", "http://korvane.localhost"];
const BACKEND_PORT = Number(new URL(DEFAULT_BACKEND_URL).port);

if (existsSync(hostBinary)) await requireFreePort(BACKEND_PORT);

describe.skipIf(!existsSync(hostBinary))("the desktop host restarted while its backend hangs", () => {
  let backend: E2eBackend | undefined;
  let standIn: BackendStandIn | undefined;
  let host: HostSession | undefined;
  const profiles: string[] = [];

  beforeAll(async () => {
    // The page built into the host asks its default address: the stand-in takes it.
    backend = await startE2eBackend({ origins: HOST_ORIGINS, settings: {}, anonKey: DEFAULT_BACKEND_ANON_KEY });
    standIn = await startBackendStandIn(backend.url, BACKEND_PORT);
  });

  afterAll(async () => {
    await host?.stop().catch(() => undefined);
    await standIn?.close().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    for (const profile of profiles) await removeHostFolder(profile);
  });

  const type = (label: string, text: string) => host!.type(label, text);
  const click = (xpath: string) => host!.click(xpath);
  const pageShows = (text: string, timeoutMs?: number) => host!.pageShows(text, timeoutMs);

  it.each([
    ["its stored access still valid", false],
    ["its stored access expired", true],
  ])("opens the register from what the device kept within one time limit, %s", async (_name, expired) => {
    await standIn!.setMode("forward");
    const profile = mkdtempSync(join(tmpdir(), "korvane-profile-"));
    profiles.push(profile);
    host = await HostSession.start({ profile });
    await pageShows("Sign in to Korvane POS");
    await type("E-mail", backend!.owner.email);
    await type("Password", backend!.owner.password);
    await click("//button[normalize-space(.)='Sign in']");
    await pageShows("Open the register");
    await click("//label[normalize-space(.)='Register 1']/input");
    await click("//button[normalize-space(.)='Continue shift' or normalize-space(.)='Open shift']");
    await pageShows("Complete sale");
    if (expired) {
      // As after a day's outage: the client must renew the access before it hands the session over.
      await host.execute(`for (const key of Object.keys(localStorage).filter((k) => k.startsWith("tlwmk-session-"))) {
        const stored = JSON.parse(localStorage.getItem(key));
        stored.expires_at = Math.floor(Date.now() / 1000) - 60;
        localStorage.setItem(key, JSON.stringify(stored));
      }`);
    }
    await host.stop();
    host = undefined;

    await standIn!.setMode("paused");
    host = await HostSession.start({ profile });
    await pageShows("Complete sale", 30000);
    const shownAfter = Date.now() - host.spawnedAt;
    console.log(`register shown ${shownAfter} ms after the host was started, the backend hanging${expired ? ", access expired" : ""}`);
    await host.stop();
    host = undefined;
    // One 8 s limit for the whole start-up, with room for the host's own start on a busy machine.
    expect(shownAfter).toBeLessThan(13_000);
  });
});
