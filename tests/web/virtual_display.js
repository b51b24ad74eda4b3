// A virtual X display of the driver's own (Xvfb) for a browser that needs
// one, as WebKit's MiniBrowser does: on the first free display number,
// which Xvfb picks itself and tells through a pipe, so that drivers run at
// once never meet, and ended with the driver.
'use strict';

const { spawn } = require('child_process');

const START_MS = 10000;
const STOP_MS = 5000;

function sleep(milliseconds) {
  return new Promise(resolve => setTimeout(resolve, milliseconds));
}

// Starts a display whose screen is `width` x `height` pixels; resolves to
// { name (":N"), stop() } once it accepts clients.
async function startVirtualDisplay(width, height) {
  const xvfb = spawn(process.env.QX_XVFB || 'Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp',
                              '-noreset'],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const endXvfb = () => xvfb.kill();
  process.on('exit', endXvfb);
  let errors = '';
  xvfb.stderr.on('data', data => { errors += data; });
  const exited = new Promise(resolve => xvfb.once('exit', resolve));
  exited.then(() => process.removeListener('exit', endXvfb));
  const spawnFailed = new Promise(resolve => xvfb.once('error', resolve));
  // Xvfb writes the display's number once it is ready for clients.
  const number = await Promise.race([
    new Promise(resolve => {
      let text = '';
      xvfb.stdio[3].on('data', data => {
        text += data;
        if (text.includes('\n'))
          resolve(text.trim());
      });
    }),
    exited.then(() => null),
    spawnFailed.then(() => null),
    sleep(START_MS).then(() => null),
  ]);
  if (!/^\d+$/.test(number || '')) {
    xvfb.kill('SIGKILL');
    throw new Error(`Xvfb did not start: ${errors.trim()}`);
  }
  return {
    name: `:${number}`,
    async stop() {
      if (xvfb.exitCode !== null || xvfb.signalCode !== null)
        return;
      xvfb.kill('SIGTERM');
      if (!(await Promise.race([exited.then(() => true), sleep(STOP_MS).then(() => false)]))) {
        xvfb.kill('SIGKILL');
        await exited;
      }
    },
  };
}

module.exports = { startVirtualDisplay };
