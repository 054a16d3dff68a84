// A release server for the update tests: HTTPS on 127.0.0.1 with the test's
// own certificate, serving the files of one folder. A file "<name>.status"
// beside a path makes the server answer that status with an empty body.
// Requests under /silent/ are read and never answered. Prints "PORT <n>" once listening; ends when its standard input closes, so
// it never outlives the test that started it.
//
//   node release_server.mjs <root> <cert.pem> <key.pem>

import { readFileSync, existsSync, statSync } from "node:fs";
import { createServer } from "node:https";
import { join, normalize } from "node:path";

const [root, certFile, keyFile] = process.argv.slice(2);
if (!root || !certFile || !keyFile) {
  console.error("usage: node release_server.mjs <root> <cert.pem> <key.pem>");
  process.exit(2);
}

const server = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "https://localhost").pathname));
  if (path.includes("..")) {
    response.writeHead(400).end();
    return;
  }
  if (path.startsWith("/silent/")) {
    return;
  }
  const file = join(root, path);
  if (existsSync(`${file}.status`)) {
    response.writeHead(Number(readFileSync(`${file}.status`, "utf8").trim())).end();
    return;
  }
  if (!existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const body = readFileSync(file);
  const type = file.endsWith(".json") ? "application/json" : "application/octet-stream";
  response.writeHead(200, { "Content-Type": type, "Content-Length": body.length }).end(body);
});

server.listen(0, "127.0.0.1", () => {
  const address = server.address();
  process.stdout.write(`PORT ${typeof address === "object" && address ? address.port : 0}\n`);
});
process.stdin.on("end", () => process.exit(0));
process.stdin.on("close", () => process.exit(0));
process.stdin.resume();
