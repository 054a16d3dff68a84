#!/usr/bin/env node
// Writes the installer kind into a built program file: finds the marker
// "KORVANE-INSTALLER-KIND:" followed by the unpackaged value "unknown" and
// overwrites the 16-byte field after the marker with the kind, NUL-padded.
// The updater reads it to pick its package from the release manifest.
//
//   node scripts/mark-installer-kind.mjs PROGRAM.exe nsis [OUT.exe]
import { readFileSync, writeFileSync } from "node:fs";

const [program, kind, output = program] = process.argv.slice(2);
if (!program || !kind || !/^[a-z]{1,16}$/.test(kind)) {
  console.error("usage: mark-installer-kind.mjs PROGRAM.exe KIND [OUT.exe]  (KIND: lower-case letters, at most 16)");
  process.exit(2);
}
const bytes = readFileSync(program);
const marker = Buffer.from("KORVANE-INSTALLER-KIND:", "latin1");
const unpackaged = Buffer.from("unknown\0", "latin1");
const fieldSize = 16;

const found = [];
for (let at = bytes.indexOf(marker); at !== -1; at = bytes.indexOf(marker, at + 1)) {
  const field = at + marker.length;
  if (bytes.subarray(field, field + unpackaged.length).equals(unpackaged)) found.push(field);
}
if (found.length !== 1) {
  console.error(`${program}: expected one unpackaged installer-kind marker, found ${found.length}`);
  process.exit(1);
}
const field = Buffer.alloc(fieldSize, 0);
field.write(kind, "latin1");
field.copy(bytes, found[0]);
writeFileSync(output, bytes);
