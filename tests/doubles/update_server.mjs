// Test double of the update service: HTTPS on loopback with the certificate the test made for this
// run. Each request is checked and logged; what each path answers is read from the routes file on
// every request, so a test can change the answers between its cases without a restart.
//
//   node update_server.mjs --cert CERT.pem --key KEY.pem --routes ROUTES.json --log REQUESTS.jsonl
//
// Prints {"port": N} on its first line once it listens. Routes file:
//   { "/update/linux/0.1.0": { "status": 200, "body": "...", "accept": "application/json" },
//     "/packages/p":         { "status": 200, "bodyFile": "/path", "accept": "application/octet-stream",
//                              "chunked": true },
//     "/packages/slow":      { "status": 200, "bodyFile": "/path", "trickle": { "bytes": 100, "everyMs": 20000 } },
//     "/packages/huge":      { "status": 200, "bodyFile": "/path", "announce": 10995116277760 } }
// A trickling route announces the whole length and then sends `bytes` bytes every `everyMs`, as a
// connection that stalls without ever going quiet. An announcing route gives `announce` as its
// Content-Length, sends the body and then keeps the connection open, as a server that would go on
// sending that much.
// A request is refused with 400 when it is not a GET, when its User-Agent is not the program's,
// or when its Accept header is not the one the route expects; an unknown path gets 404.

import { appendFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: { cert: { type: 'string' }, key: { type: 'string' }, routes: { type: 'string' }, log: { type: 'string' } },
});

function refuse(response, status, text) {
  response.writeHead(status, { 'content-type': 'text/plain' });
  response.end(text);
}

const server = createServer({ cert: readFileSync(options.cert), key: readFileSync(options.key) }, (request, response) => {
  const path = request.url;
  appendFileSync(options.log, `${JSON.stringify({ method: request.method, path, headers: request.headers })}\n`);
  const routes = JSON.parse(readFileSync(options.routes, 'utf8'));
  const route = routes[path];
  if (!route) return refuse(response, 404, 'no such path');
  if (request.method !== 'GET') return refuse(response, 400, `unexpected method ${request.method}`);
  const agent = request.headers['user-agent'] ?? '';
  if (!/^penmar-studio\/\d+\.\d+\.\d+/.test(agent)) return refuse(response, 400, `unexpected user agent ${agent}`);
  if (route.accept && request.headers.accept !== route.accept) {
    return refuse(response, 400, `unexpected accept ${request.headers.accept}`);
  }

  const body = route.bodyFile ? readFileSync(route.bodyFile) : Buffer.from(route.body ?? '');
  if (route.trickle) {
    response.writeHead(route.status, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    let at = 0;
    const send = () => {
      response.write(body.subarray(at, at + route.trickle.bytes));
      at += route.trickle.bytes;
      if (at >= body.length) {
        clearInterval(timer);
        response.end();
      }
    };
    const timer = setInterval(send, route.trickle.everyMs);
    response.on('close', () => clearInterval(timer));
    return send();
  }
  if (route.announce) {
    response.writeHead(route.status, { 'content-type': 'application/octet-stream', 'content-length': route.announce });
    return response.write(body);
  }
  if (route.chunked) {
    // No Content-Length: the body goes out in chunks of a few kilobytes.
    response.writeHead(route.status, { 'content-type': 'application/octet-stream' });
    for (let at = 0; at < body.length; at += 4096) response.write(body.subarray(at, at + 4096));
    return response.end();
  }
  response.writeHead(route.status, {
    'content-type': route.bodyFile ? 'application/octet-stream' : 'application/json',
    'content-length': body.length,
  });
  response.end(body);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
