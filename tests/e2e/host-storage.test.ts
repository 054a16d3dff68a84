// The page's local storage and IndexedDB outlive the host process: the origin
// is stable and the web engine keeps its data in the per-user data folder.

import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import { HostSession, removeHostFolder } from "./host-harness";

const profile = mkdtempSync(join(tmpdir(), "korvane-profile-"));

afterAll(() => removeHostFolder(profile));

async function closeWindow(host: HostSession) {
  await host.session("DELETE", "/window").catch(() => undefined);
  expect(await host.exited).toEqual({ code: 0, signal: null });
  await host.stop();
}

describe("desktop host storage", () => {
  it("keeps local storage and IndexedDB from one run to the next", async () => {
    const first = await HostSession.start({ profile });
    try {
      await first.waitFor("the start page", `return document.readyState === "complete";`);
      const written = await first.executeAsync<string>(
        `const done = arguments[arguments.length - 1];
         localStorage.setItem("korvane_probe", "kept");
         const open = indexedDB.open("korvane-probe", 1);
         open.onupgradeneeded = () => open.result.createObjectStore("items");
         open.onerror = () => done("open failed: " + open.error);
         open.onsuccess = () => {
           const write = open.result.transaction("items", "readwrite");
           write.objectStore("items").put("sale-1", "offline");
           write.oncomplete = () => { open.result.close(); done("written"); };
           write.onerror = () => done("write failed: " + write.error);
         };`,
      );
      expect(written).toBe("written");
      await closeWindow(first);
    } finally {
      await first.stop();
    }

    const second = await HostSession.start({ profile });
    try {
      await second.waitFor("the start page", `return document.readyState === "complete";`);
      const read = await second.executeAsync<{ local: string | null; indexed: unknown }>(
        `const done = arguments[arguments.length - 1];
         const local = localStorage.getItem("korvane_probe");
         const open = indexedDB.open("korvane-probe", 1);
         open.onupgradeneeded = () => open.result.createObjectStore("items");
         open.onerror = () => done({ local, indexed: "open failed" });
         open.onsuccess = () => {
           const get = open.result.transaction("items").objectStore("items").get("offline");
           get.onsuccess = () => done({ local, indexed: get.result ?? null });
           get.onerror = () => done({ local, indexed: "read failed" });
         };`,
      );
      expect(read).toEqual({ local: "kept", indexed: "sale-1" });
      await closeWindow(second);
    } finally {
      await second.stop();
    }
  });
});
