// Where the panel sends users for a print agent: our desktop app (both platforms) and QZ Tray.
import { BACKEND_URL } from "@/shared/data/backend-client";

function buildSetting(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The folder of the latest desktop installers, without trailing slashes. */
export function desktopDownloadBase(setting: string = buildSetting(import.meta.env.VITE_DESKTOP_DOWNLOAD_BASE)): string {
  const base = setting !== "" ? setting : `${BACKEND_URL}/storage/v1/object/public/desktop-releases/latest`;
  return base.replace(/\/+$/, "");
}

export const PRINT_AGENT_DOWNLOAD_URL =
  buildSetting(import.meta.env.VITE_PRINT_AGENT_DOWNLOAD_URL) || "https://qz.io/download/";

export interface DesktopDownloads {
  primary: { platform: "macOS" | "Windows"; url: string };
  other: { label: "Windows version" | "macOS version"; url: string };
}

/** A Mac is any computer whose platform or user agent names a Mac, an iPhone or an iPad. */
export function isMacComputer(platform: string, userAgent: string): boolean {
  return /mac|iphone|ipad/i.test(`${platform} ${userAgent}`);
}

export function desktopDownloads(base: string, mac: boolean): DesktopDownloads {
  const macUrl = `${base}/Korvane-POS-macOS.dmg`;
  const windowsUrl = `${base}/Korvane-POS-Windows-x64-setup.exe`;
  return mac
    ? { primary: { platform: "macOS", url: macUrl }, other: { label: "Windows version", url: windowsUrl } }
    : { primary: { platform: "Windows", url: windowsUrl }, other: { label: "macOS version", url: macUrl } };
}

export function thisComputerIsMac(): boolean {
  if (typeof navigator === "undefined") return false;
  return isMacComputer(navigator.platform ?? "", navigator.userAgent ?? "");
}
