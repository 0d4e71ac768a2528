// The real sensors of the page: a chest strap through Web Bluetooth and a
// serial pulse kit through Web Serial, both in Chromium browsers only. The
// page connects the sensor, starts beatrec on it, and hands over what the
// sensor sends, untouched: the strap's Heart Rate Measurements and the
// kit's bytes go to the same parser and line reader as on the lab's PCs,
// inside the module, between the turns of the program. When the run ends
// in any way, the sensor is let go again.
//
// What goes wrong before the recording (a browser without the API, a
// cancelled chooser, a device that is no strap) is handed to beatrec too,
// which says it in the words of the native program and ends with the same
// status; the page shows that line under the screen.
'use strict';

(() => {
  const vexa = window.vexa;
  const $ = (id) => document.getElementById(id);
  const note = $('sensor-note');

  const CHROMIUM = 'Chrome, Edge or Opera (Chromium browsers) on a computer or on Android';

  // Hands `bytes` to the running program `m` through `call` (one of the
  // module's beat_* functions), if `m` still runs.
  function handOver(m, call, bytes) {
    if (vexa.state.current !== m || !m.calledRun) return;
    for (let at = 0; at < bytes.length; at += 4096) {
      const part = bytes.subarray(at, Math.min(bytes.length, at + 4096));
      const buffer = m._beat_sensor_buffer(part.length);
      if (!buffer) return;
      m.HEAPU8.set(part, buffer);
      m[call](part.length);
    }
  }
  function tell(m, call) {
    if (vexa.state.current === m && m.calledRun) m[call]();
  }

  // Starts beatrec on the sensor `settings` describes and lets the sensor
  // go when the run ends. `link.release()` lets it go; `link.attach(m)`
  // starts handing its data to the program.
  async function record(sensorArg, settings, link) {
    note.textContent = '';
    let m;
    try {
      m = await vexa.start('beatrec', [sensorArg], {
        cwd: vexa.recordsFolder,
        settings,
        after: (fs, status) => {
          if (link) link.release();
          // The program's own last line says why it ended.
          const lines = $('messages').textContent.trim().split('\n');
          if (status !== 0) note.textContent = lines[lines.length - 1] || '';
        },
      });
    } catch (e) {
      if (link) link.release();
      throw e;
    }
    if (link) link.attach(m);
  }

  // ------------------------------------------------------------ the strap

  const HEART_RATE = 'heart_rate';                          // 0x180D
  const MEASUREMENT = 'heart_rate_measurement';             // 0x2A37

  // The words the native strap uses for a device: its name.
  function who(device) {
    return device && device.name ? device.name : '(no name)';
  }

  // Asks the browser's chooser for a strap, connects and subscribes.
  // Resolves to the link, or throws an Error whose message is the line
  // beatrec says.
  async function connectStrap() {
    if (!navigator.bluetooth) {
      if (!window.isSecureContext) {
        throw new Error('the browser offers Bluetooth only to secure pages: open the page through ' +
                        'https://, from localhost, or from the disk');
      }
      throw new Error('this browser has no Web Bluetooth, which a chest strap needs: use ' + CHROMIUM +
                      '; Firefox and Safari have none');
    }
    let device;
    try {
      device = await navigator.bluetooth.requestDevice({ filters: [{ services: [HEART_RATE] }] });
    } catch (e) {
      if (e.name === 'NotFoundError' && /cancel/i.test(e.message)) {
        throw new Error('no heart-rate strap was chosen in the browser\'s list; put one on (it wakes ' +
                        'up on moist skin), bring it near and choose it');
      }
      if (e.name === 'NotFoundError') {
        throw new Error('no Bluetooth adapter: the browser finds none that is on (' + e.message +
                        '); plug one in, or switch Bluetooth on');
      }
      throw new Error('the browser refused Bluetooth to this page (' + e.name + ': ' + e.message +
                      '); allow it in the site\'s settings');
    }
    let server;
    try {
      server = await device.gatt.connect();
    } catch (e) {
      throw new Error('cannot connect to the strap ' + who(device) + ': ' + e.message + '. Is it worn and in reach?');
    }
    let measurement;
    try {
      const service = await server.getPrimaryService(HEART_RATE);
      measurement = await service.getCharacteristic(MEASUREMENT);
    } catch (e) {
      device.gatt.disconnect();
      throw new Error('the device ' + who(device) + ' does not offer the Heart Rate Service (0x180D) ' +
                      'with its Heart Rate Measurement; it is no heart-rate strap');
    }
    try {
      await measurement.startNotifications();
    } catch (e) {
      device.gatt.disconnect();
      throw new Error('asking the strap ' + who(device) + ' for heart-rate notifications failed: ' + e.message);
    }

    let program = null;
    let gone = false;  // the strap disconnected, perhaps before the program ran
    const onValue = (event) => {
      const v = event.target.value;
      if (program) handOver(program, '_beat_strap_value', new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    };
    const onGone = () => {
      gone = true;
      if (program) tell(program, '_beat_strap_lost');
    };
    measurement.addEventListener('characteristicvaluechanged', onValue);
    device.addEventListener('gattserverdisconnected', onGone);
    return {
      name: who(device),
      attach(m) {
        program = m;
        if (gone) tell(m, '_beat_strap_lost');
      },
      release() {
        program = null;
        measurement.removeEventListener('characteristicvaluechanged', onValue);
        device.removeEventListener('gattserverdisconnected', onGone);
        if (device.gatt.connected) {
          measurement.stopNotifications().catch(() => {}).finally(() => device.gatt.disconnect());
        }
      },
    };
  }

  async function recordFromStrap() {
    let link = null;
    const strap = { name: '', problem: '' };
    try {
      link = await connectStrap();
      strap.name = link.name;
    } catch (e) {
      strap.problem = e.message;
    }
    await record('--sensor=ble', { beatStrap: strap }, link);
  }

  // ------------------------------------------------------------ the kit

  const KIT_BAUD = 115200;

  async function connectKit() {
    if (!navigator.serial) {
      if (!window.isSecureContext) {
        throw new Error('the browser offers serial ports only to secure pages: open the page through ' +
                        'https://, from localhost, or from the disk');
      }
      throw new Error('this browser has no Web Serial, which a serial pulse kit needs: use Chrome, Edge or ' +
                      'Opera (Chromium browsers) on a computer; Firefox and Safari have none');
    }
    let port;
    try {
      port = await navigator.serial.requestPort();
    } catch (e) {
      if (e.name === 'NotFoundError') {
        throw new Error('no serial port was chosen in the browser\'s list; plug the kit in by USB and ' +
                        'choose its port');
      }
      throw new Error('the browser refused serial ports to this page (' + e.name + ': ' + e.message +
                      '); allow them in the site\'s settings');
    }
    // A browser names no device file; a USB board is known by its ids.
    const info = port.getInfo ? port.getInfo() : {};
    const hex = (n) => n.toString(16).padStart(4, '0');
    const name = info.usbVendorId !== undefined && info.usbProductId !== undefined
      ? `USB ${hex(info.usbVendorId)}:${hex(info.usbProductId)}` : '';
    try {
      await port.open({ baudRate: KIT_BAUD, dataBits: 8, stopBits: 1, parity: 'none' });
    } catch (e) {
      // The browser says no more than that it failed; a port that another
      // program holds is the usual cause.
      throw new Error('cannot open the serial port ' + (name || 'chosen') + ' (' + e.message + '); is it in use ' +
                      'by another program (such as the serial monitor of the Arduino IDE)? Close it');
    }
    const openedMs = performance.now();

    let program = null;
    let reader = null;
    let released = false;
    const lost = () => { if (program) tell(program, '_beat_serial_lost'); };
    const onDisconnect = (event) => { if (!event.target || event.target === port) lost(); };
    port.addEventListener('disconnect', onDisconnect);
    if (navigator.serial.addEventListener) navigator.serial.addEventListener('disconnect', onDisconnect);

    // Reads for as long as the port gives bytes; a port that stops giving
    // them (unplugged) ends the recording.
    async function pump() {
      let ended = false;
      while (!released && !ended && port.readable) {
        reader = port.readable.getReader();
        try {
          for (;;) {
            const { value, done } = await reader.read();
            if (done) {
              ended = true;
              break;
            }
            if (program && value) handOver(program, '_beat_serial_bytes', value);
          }
        } catch (e) {
          // A framing or parity error replaces the stream with a new one;
          // losing the device leaves none.
        } finally {
          reader.releaseLock();
        }
      }
      if (!released) lost();
    }

    let pumping = null;
    return {
      openedMs,
      name,
      attach(m) {
        program = m;
        pumping = pump();
      },
      // The port is closed once the reading has stopped, since a port
      // whose stream is still locked by a reader cannot be closed.
      async release() {
        program = null;
        released = true;
        port.removeEventListener('disconnect', onDisconnect);
        if (navigator.serial.removeEventListener) navigator.serial.removeEventListener('disconnect', onDisconnect);
        try {
          if (reader) await reader.cancel();
        } catch (e) { /* gone already */ }
        if (pumping) await pumping;
        try { await port.close(); } catch (e) { /* gone already */ }
      },
    };
  }

  async function recordFromKit() {
    let link = null;
    const kit = { problem: '', name: '', openedMs: 0 };
    try {
      link = await connectKit();
      kit.name = link.name;
      kit.openedMs = link.openedMs;
    } catch (e) {
      kit.problem = e.message;
    }
    await record('--sensor=serial', { beatSerial: kit }, link);
  }

  const failed = (e) => { note.textContent = 'The recording could not start: ' + e; };
  $('record-strap').addEventListener('click', () => recordFromStrap().catch(failed));
  $('record-kit').addEventListener('click', () => recordFromKit().catch(failed));
})();
