// The npm package `onvif` (a client written by others) against the rig's
// responder: connects, reads the device information, the profiles, the
// stream address and the network settings, moves PTZ and works presets, then
// reads the responder's request journal to see that the moves arrived with
// their arguments. Settings come from the environment of rig.env.
//   node peer.js           (RIG_* variables set; NODE_PATH holds node_modules)
'use strict';
const fs = require('fs');
const http = require('http');
const { Cam } = require('onvif');

const env = process.env;
const device = (() => {
  const file = JSON.parse(fs.readFileSync(env.RIG_DEVICE_FILE, 'utf8'));
  const devices = Array.isArray(file) ? file : file.devices;
  return devices[Number(env.RIG_DEVICE_INDEX || 0)];
})();
const channels = (device.channelCount ?? (device.channels || []).length) + (device.ipChannelCount || 0);

function check(condition, what) {
  if (!condition) {
    throw new Error('check failed: ' + what);
  }
  console.log('ok: ' + what);
}

function call(cam, method, ...args) {
  return new Promise((resolve, reject) => {
    cam[method](...args, (err, result) => (err ? reject(new Error(method + ': ' + err.message)) : resolve(result)));
  });
}

function journal(operation) {
  const url = `${env.RIG_ONVIF_CONTROL}/requests?operation=${operation}`;
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve(JSON.parse(body)));
    }).on('error', reject);
  });
}

async function main() {
  const cam = new Cam({
    hostname: '127.0.0.1', port: Number(env.RIG_ONVIF_PORT), username: env.RIG_USER,
    password: env.RIG_PASSWORD, timeout: 10000, autoconnect: false,
  });
  await new Promise((resolve, reject) => cam.connect((err) => (err ? reject(err) : resolve())));
  check(true, 'connected (date and time, services, profiles, video sources)');

  const info = await call(cam, 'getDeviceInformation');
  const expected = device.onvif || {};
  check(info.manufacturer === expected.manufacturer && info.model === expected.model &&
        info.serialNumber === expected.serialNumber, `device information ${info.manufacturer} ${info.model}`);

  check(cam.videoSources.length === channels, `${channels} video sources`);
  check(cam.profiles.length === 2 * channels, `${2 * channels} profiles`);
  const names = device.channelNames || [];
  cam.videoSources.forEach((source, n) => {
    const main = cam.profiles.find((p) => p.$.token === `prof${n}_main`);
    check(main && main.videoSourceConfiguration.sourceToken === source.$.token &&
          main.name === (names[n] || `Channel ${n + 1}`), `channel ${n}: main profile "${main && main.name}"`);
  });

  const last = channels - 1;
  const stream = await call(cam, 'getStreamUri', { protocol: 'RTSP', profileToken: `prof${last}_sub` });
  check(stream.uri === `rtsp://127.0.0.1:${env.RIG_RTSP_PORT}/ch${last}/sub`, `stream address ${stream.uri}`);

  const interfaces = await call(cam, 'getNetworkInterfaces');
  const address = interfaces[0].IPv4.config.manual.address;
  check(address === ((device.network || {}).address || device.address), `network address ${address}`);

  await call(cam, 'continuousMove', { x: 0.5, y: -0.25, zoom: 0.125 });
  await call(cam, 'stop', { panTilt: true, zoom: true });
  const moves = await journal('ContinuousMove');
  const move = moves[moves.length - 1];
  check(move && move.result === 'ok' && move.arguments['Velocity/PanTilt@x'] === '0.5' &&
        move.arguments['Velocity/PanTilt@y'] === '-0.25' && move.arguments['Velocity/Zoom@x'] === '0.125' &&
        move.arguments.ProfileToken === 'prof0_main', 'the responder recorded ContinuousMove x 0.5 y -0.25 zoom 0.125');
  check(move.auth === (env.PEER_EXPECT_AUTH || 'wsse'), `authenticated by ${move.auth}`);
  const stops = await journal('Stop');
  check(stops.length > 0 && stops[stops.length - 1].service === 'tptz', 'the responder recorded the PTZ Stop');

  const token = await call(cam, 'setPreset', { presetName: 'peer preset' });
  let presets = await call(cam, 'getPresets', {});
  check(presets['peer preset'] !== undefined, `preset set (token ${JSON.stringify(token)})`);
  await call(cam, 'gotoPreset', { preset: presets['peer preset'] });
  await call(cam, 'removePreset', { presetToken: presets['peer preset'] });
  presets = await call(cam, 'getPresets', {});
  check(presets['peer preset'] === undefined, 'preset gone to and removed');
  const gotos = await journal('GotoPreset');
  check(gotos.length > 0 && gotos[gotos.length - 1].result === 'ok', 'the responder recorded GotoPreset');
}

main().then(() => process.exit(0), (err) => {
  console.error('FAILED: ' + (err && err.stack ? err.stack : err));
  process.exit(1);
});
