// A real learning record store for the reporting tests: the statements service of the npm package
// xapi-statements (installed globally by scripts/setup), in memory, on loopback.
//
// Usage: node xapi_statements_store.js FOLDER
//
// Its statements and activities are kept in memory (MODELS_REPO=memory), attachments and access
// logs under FOLDER; every client is let in with all scopes (AUTH_REPO=test) and statement events go
// nowhere (EVENTS_REPO=test), so no database or queue is needed. It listens on 127.0.0.1 only, on a
// port the system picks, and prints that port on the first line of standard output once it accepts
// connections (the service's own readiness notice). It serves until it is terminated.

'use strict';

const childProcess = require('child_process');
const http = require('http');
const path = require('path');

const folder = process.argv[2];
Object.assign(process.env, {
    EXPRESS_PORT: '0',
    MODELS_REPO: 'memory',
    STORAGE_REPO: 'local',
    AUTH_REPO: 'test',
    EVENTS_REPO: 'test',
    FS_LOCAL_STORAGE_DIR: path.join(folder, 'storage'),
    EXPRESS_MORGAN_DIRECTORY: path.join(folder, 'access-logs'),
    WINSTON_CONSOLE_LEVEL: 'error',
    AWS_SDK_JS_SUPPRESS_MAINTENANCE_MODE_MESSAGE: '1',
});

// The service listens on every interface at the configured port: keep it on loopback, and learn the
// port it got.
let server = null;
const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (port, callback) {
    server = this;
    return listen.call(this, port, '127.0.0.1', callback);
};
// The service tells a parent process that it is ready through process.send, and then takes the
// stop signal to log it as an error: the test's stop is no error, so it ends quietly instead.
process.send = (message) => {
    if (message !== 'ready' || !server)
        return;
    process.stdout.write(server.address().port + '\n');
    setImmediate(() => {
        process.removeAllListeners('SIGTERM');
        process.on('SIGTERM', () => process.exit(0));
    });
};

const globalRoot = childProcess.execSync('npm root -g', { encoding: 'utf8' }).trim();
require(path.join(globalRoot, 'xapi-statements', 'dist', 'server'));
