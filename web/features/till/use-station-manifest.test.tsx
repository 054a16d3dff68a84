// @vitest-environment jsdom
import { cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STATION_VIEWPORT, useStationManifest } from "./use-station-manifest";

const manifestLinks = () => [...document.head.querySelectorAll('link[rel="manifest"]')].map((link) => link.getAttribute("href"));
const viewport = () => document.head.querySelector('meta[name="viewport"]')?.getAttribute("content");

/** Dispatches a context-menu event on *target*; true when something cancelled it. */
function contextMenuCancelled(target: Element | Document): boolean {
  return !fireEvent.contextMenu(target);
}

beforeEach(() => {
  document.head.innerHTML = '<meta name="viewport" content="width=device-width, initial-scale=1.0">';
  document.body.innerHTML = "";
});

afterEach(cleanup);

describe("useStationManifest", () => {
  it("points at the station manifest, forbids zoom, and leaves the document as it was", () => {
    const { unmount } = renderHook(() => useStationManifest("/kiosk.webmanifest"));
    expect(manifestLinks()).toEqual(["/kiosk.webmanifest"]);
    expect(viewport()).toBe(STATION_VIEWPORT);
    unmount();
    expect(manifestLinks()).toEqual([]);
    expect(viewport()).toBe("width=device-width, initial-scale=1.0");
  });

  it("restores the page's own manifest, also across a change of station", () => {
    document.head.insertAdjacentHTML("beforeend", '<link rel="manifest" href="/manifest.json">');
    const { rerender, unmount } = renderHook(({ href }) => useStationManifest(href), { initialProps: { href: "/kiosk.webmanifest" } });
    expect(manifestLinks()).toEqual(["/kiosk.webmanifest"]);
    rerender({ href: "/display.webmanifest" });
    expect(manifestLinks()).toEqual(["/display.webmanifest"]);
    unmount();
    expect(manifestLinks()).toEqual(["/manifest.json"]);
  });

  it("creates no viewport element where the page has none", () => {
    document.head.innerHTML = "";
    const { unmount } = renderHook(() => useStationManifest("/display.webmanifest"));
    expect(viewport()).toBeUndefined();
    unmount();
    expect(viewport()).toBeUndefined();
  });

  it("keeps the context menu for text fields only, and only while mounted", () => {
    document.body.innerHTML = '<input id="i"><textarea id="t"></textarea><button id="b">Pay</button><img id="p" alt=""><a id="a" href="/x">x</a><div id="e" contenteditable="true"></div>';
    const byId = (id: string) => document.getElementById(id) as HTMLElement;
    const listen = vi.spyOn(document, "addEventListener");
    const { unmount } = renderHook(() => useStationManifest("/kiosk.webmanifest"));
    const listener = listen.mock.calls.find(([type]) => type === "contextmenu")?.[1] as EventListener;
    listen.mockRestore();
    // An event that was never dispatched has no target; it is cancelled too.
    const targetless = new Event("contextmenu", { cancelable: true });
    listener(targetless);
    expect(targetless.defaultPrevented).toBe(true);

    expect(contextMenuCancelled(byId("i"))).toBe(false);
    expect(contextMenuCancelled(byId("t"))).toBe(false);
    for (const id of ["b", "p", "a", "e"]) expect(contextMenuCancelled(byId(id))).toBe(true);
    expect(contextMenuCancelled(document)).toBe(true);

    unmount();
    expect(contextMenuCancelled(byId("b"))).toBe(false);
  });
});
