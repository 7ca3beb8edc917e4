// A second storage peer: s3rver (installed by scripts/install-deps.sh
// --test into tests/peers/s3rver/) on a free loopback port, its signature
// check on, with the key pair given on the command line. Prints the READY
// line of every peer and ends with its stdin or on SIGTERM.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const modules = path.join(__dirname, 's3rver', 'node_modules');

// Faults of s3rver's signature check, worked around by patching its source
// before s3rver loads it:
//  - for a signature in the Authorization header it signs an empty Date
//    line instead of the Date header's value (it now takes the value, or
//    nothing when x-amz-date is sent, as the service does);
//  - it signs the resource re-escaped from the decoded bucket and key (and
//    "/BUCKET" for "PUT /" on BUCKET.s3.localhost), where the service signs
//    the path as it was sent ("/BUCKET/" there): it now signs the path as
//    sent, after the bucket of a virtual host.
const Module = require('module');
const authenticationPath = require.resolve(
  path.join(modules, 's3rver', 'lib', 'middleware', 'authentication'));
const headerBranch =
  '      const result = parseHeader(ctx.headers);\n' +
  '      ({ signature, signatureProvided } = result);\n';
const source = fs.readFileSync(authenticationPath, 'utf8');
if (!source.includes(headerBranch)) throw new Error('s3rver: unknown signature check');
const patched = new Module(authenticationPath, module);
patched.filename = authenticationPath;
patched.paths = Module._nodeModulePaths(path.dirname(authenticationPath));
const reescaped =
  '    canonicalizedResource = canonicalizedResource\n' +
  "      .split('/')\n" +
  '      .map(encodeURIComponentRFC3986)\n' +
  "      .join('/');\n";
if (!source.includes(reescaped)) throw new Error('s3rver: unknown resource canonicalisation');
patched._compile(
  source
    .replace(
      headerBranch,
      headerBranch +
        "      canonicalRequest.timestamp = ctx.headers['x-amz-date'] ? '' : ctx.headers['date'];\n",
    )
    .replace(
      reescaped,
      "    canonicalizedResource = (ctx.state.vhost ? '/' + ctx.params.bucket : '') +\n" +
        "      ctx.originalUrl.split('?')[0];\n",
    ),
  authenticationPath,
);
patched.loaded = true;
require.cache[authenticationPath] = patched;

const S3rver = require(path.join(modules, 's3rver'));
const { DUMMY_ACCOUNT } = require(path.join(modules, 's3rver', 'lib', 'models', 'account'));

const [accessKeyId, secretAccessKey] = process.argv.slice(2);
if (accessKeyId && secretAccessKey) DUMMY_ACCOUNT.createKeyPair(accessKeyId, secretAccessKey);

const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'korvan-s3rver-'));
// Hosts "s3.localhost" and "BUCKET.s3.localhost" are the service and its
// buckets, as for the moto peer.
const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory,
  serviceEndpoint: 'localhost',
});

function stop() {
  fs.rmSync(directory, { recursive: true, force: true });
  process.exit(0);
}

server.run().then(({ port }) => {
  process.stdout.write(`READY ${JSON.stringify({ port, endpoint: `s3.localhost:${port}` })}\n`);
});
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
