// A stand-in for network receipt printers (the port-9100 kind): one TCP port
// per queue on 127.0.0.1, each connection's bytes saved to its own file once
// the peer closes it. Used by cups-sandbox.sh; the ports go to stdout.
//
//   node raw-listener.mjs RECEIVED_DIR NAME...   prints "NAME PORT" per name
//   node raw-listener.mjs --free-port RECEIVED_DIR NAME...
//                         first prints "- PORT", a port that was free a moment ago
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const args = process.argv.slice(2);

function listen(onConnection) {
  return new Promise((resolve, reject) => {
    const server = net.createServer(onConnection);
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

{
  const lines = [];
  if (args[0] === '--free-port') {
    args.shift();
    const probe = await listen(() => {});
    lines.push(`- ${probe.address().port}`);
    await new Promise((resolve) => probe.close(resolve));
  }
  const [receivedDir, ...names] = args;
  if (!receivedDir || names.length === 0) {
    process.stderr.write('usage: raw-listener.mjs RECEIVED_DIR NAME...\n');
    process.exit(2);
  }
  for (const name of names) {
    const dir = path.join(receivedDir, name);
    fs.mkdirSync(dir, { recursive: true });
    let sequence = 0;
    const server = await listen((socket) => {
      const chunks = [];
      const index = sequence++;
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.on('error', () => {});
      socket.on('close', () => {
        // Written under a temporary name first, so a reader never sees half a file.
        const file = path.join(dir, String(index).padStart(4, '0') + '.bin');
        fs.writeFileSync(file + '.part', Buffer.concat(chunks));
        fs.renameSync(file + '.part', file);
      });
    });
    lines.push(`${name} ${server.address().port}`);
  }
  process.stdout.write(lines.join('\n') + '\n');
  // Ends when cups-sandbox.sh stops it.
  const stop = () => process.exit(0);
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
