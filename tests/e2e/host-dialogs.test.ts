// The page's dialogs and the manual update check inside the real desktop host.

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { HostSession } from "./host-harness";

describe("desktop host dialogs and updates", () => {
  let host: HostSession;

  beforeAll(async () => {
    host = await HostSession.start();
    await host.waitFor("the start page", `return document.readyState === "complete" ? true : null;`);
  });

  afterAll(async () => {
    await host?.stop();
  });

  it("shows alert natively without holding the page's script", async () => {
    const outcome = await host.execute<{ wentOn: boolean; bridgeDialog: string }>(
      `alert("Copied to clipboard!");
       return { wentOn: true, bridgeDialog: typeof window.__KORVANE__.dialog.message };`,
    );
    expect(outcome).toEqual({ wentOn: true, bridgeDialog: "function" });
  });

  it("answers the dialog service's message command with the bridge's argument error", async () => {
    const outcome = await host.executeAsync<unknown>(
      `const done = arguments[arguments.length - 1];
       window.__KORVANE__.core.invoke("plugin:dialog|message", {}).then((value) => done({ resolved: value }), (value) => done({ rejected: value }));`,
    );
    expect(outcome).toEqual({
      rejected: "invalid args `message` for command `message`: command message missing required key message",
    });
  });

  it("rejects the manual update check with the HTTP client's text when the release server cannot be reached", async () => {
    const outcome = await host.executeAsync<{ rejected?: string; resolved?: unknown }>(
      `const done = arguments[arguments.length - 1];
       window.__KORVANE__.core.invoke("check_for_updates_manual", {}).then((value) => done({ resolved: value }), (value) => done({ rejected: value }));`,
    );
    // The test build's endpoint is on the reserved .invalid domain, which never resolves.
    expect(outcome.rejected).toMatch(/^error sending request for url \(https:\/\/[^)]+\/latest\.json\): /);
  });
});
