'''A stand-in BlueZ with heart-rate straps, for python3-dbusmock.

It builds on dbusmock's bluez5 template (the object manager, adapters,
devices) and adds what a heart-rate strap needs: connecting and resolving
services, the Heart Rate Service with its Heart Rate Measurement
characteristic, StartNotify/StopNotify with the values sent as changes of
the Value property, and AcquireNotify with the values sent as packets on a
socket. The notifications play a file of RR intervals in ms, several
intervals per notification as straps send them, turned into 1/1024 s.

Parameters (a JSON object, dbusmock's -p):
  log           file that every call of interest is appended to
  played        file that gets the RR values (1/1024 s) in the order sent
  adapter       false: no adapter at all
  powered       false: the adapter is off
  devices       list of {address, name, heart_rate (bool), connected (bool),
                in_reach_only (bool: appears only once a search runs)}
  rr_file       the series to play
  per_note      list of counts of intervals per notification, cycled
  period_ms     time between notifications
  delay_ms      time from the subscription to the first notification
  acquire       true: AcquireNotify works; false: BlueZ refuses it
  no_rr         true: notifications carry the heart rate only
  stop_after    number of notifications, then the strap falls silent
  disconnect_after  number of notifications, then the strap disconnects
  no_contact    number of first notifications that report no skin contact
  flap_contact  number of first notifications whose skin contact comes and
                goes, none in the first, contact in the second, and so on
  malformed_every   every n-th notification is cut short
  empty_every   every n-th notification is an empty value (no bytes at all),
                which some straps send while they settle
  derived_rr    true: the RR intervals are not measured but made up from the
                heart rate sent with them (60 / rate, in 1/1024 s), as some
                straps do
  tiny_every    every n-th notification begins with an interval that no heart
                beats at (0 or 2/1024 s, in turn); it is left out of `played`,
                which holds the intervals a recording is to take
'''

import socket

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

DEVICE_IFACE = 'org.bluez.Device1'
ADAPTER_IFACE = 'org.bluez.Adapter1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
HR_SERVICE = '0000180d-0000-1000-8000-00805f9b34fb'
HR_MEASUREMENT = '00002a37-0000-1000-8000-00805f9b34fb'

state = {}


def log(text):
    with open(state['params']['log'], 'a') as f:
        f.write(text + '\n')


def changed(obj, iface, props):
    for name, value in props.items():
        obj.props[iface][name] = value
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [iface, props, []])


def notification(index, rr, heart_rate):
    '''One Heart Rate Measurement value: the flags and fields vary from one
    notification to the next, as the straps' do.'''
    p = state['params']
    flags = 0
    body = b''
    if index % 2 == 1:                       # 16-bit heart rate
        flags |= 0x01
        body += heart_rate.to_bytes(2, 'little')
    else:
        body += min(heart_rate, 255).to_bytes(1, 'little')
    flags |= 0x04                            # contact supported
    if index >= p.get('no_contact', 0) and (index >= p.get('flap_contact', 0) or index % 2):
        flags |= 0x02                        # and detected
    if index % 3 == 2:                       # energy expended
        flags |= 0x08
        body += (100 + index).to_bytes(2, 'little')
    if rr:
        flags |= 0x10
        for value in rr:
            body += value.to_bytes(2, 'little')
    return bytes([flags]) + body


def send_next():
    p = state['params']
    index = state['sent']
    if index == p.get('disconnect_after', -1):
        disconnect(state['device'])
        return False
    if index == p.get('stop_after', -1) or not state['notifying']:
        return False
    every = p.get('malformed_every', 0)
    empty = p.get('empty_every', 0)
    if every and index % every == every - 1:
        # Announces 16 bits of heart rate and energy, gives one byte; it
        # carries no interval, so the series goes on with the next one.
        value = bytes([0x09, 70])
    elif empty and index % empty == empty - 1:
        # On the notify socket an empty packet, which a reader must not
        # take for the end of the socket.
        value = b''
    else:
        rr = []
        heart_rate = 72
        if not p.get('no_rr', False):
            count = p['per_note'][index % len(p['per_note'])]
            for _ in range(count):
                ms = state['series'][state['next'] % len(state['series'])]
                state['next'] += 1
                state['recent'] = (state['recent'] + [ms])[-5:]
                rr.append(round(ms * 1024 / 1000))
            # A strap's heart rate is a mean over the last few beats.
            heart_rate = round(60000 * len(state['recent']) / sum(state['recent']))
            if p.get('derived_rr', False):
                # The strap makes its intervals up from that heart rate.
                rr = [round(60 * 1024 / heart_rate)] * count
            with open(p['played'], 'a') as f:
                f.write(''.join(f'{v}\n' for v in rr))
            tiny = p.get('tiny_every', 0)
            if tiny and index % tiny == tiny - 1:
                rr.insert(0, (0, 2)[(index // tiny) % 2])
        value = notification(index, rr, heart_rate)
    state['sent'] += 1
    if state['socket'] is not None:
        try:
            state['socket'].send(value)
        except OSError:
            return False
    else:
        changed(state['char'], CHAR_IFACE,
                {'Value': dbus.Array(value, signature='y', variant_level=1)})
    return True


def start_playing():
    GLib.timeout_add(state['params'].get('delay_ms', 1500), begin)


def begin():
    GLib.timeout_add(state['params'].get('period_ms', 20), send_next)
    return False


@dbus.service.method(CHAR_IFACE, in_signature='', out_signature='')
def StartNotify(char):
    log('StartNotify')
    state['notifying'] = True
    start_playing()


@dbus.service.method(CHAR_IFACE, in_signature='', out_signature='')
def StopNotify(char):
    log('StopNotify')
    state['notifying'] = False


@dbus.service.method(CHAR_IFACE, in_signature='a{sv}', out_signature='hq')
def AcquireNotify(char, options):
    if not state['params'].get('acquire', False):
        log('AcquireNotify refused')
        raise dbus.exceptions.DBusException('Operation is not supported',
                                            name='org.bluez.Error.NotSupported')
    log('AcquireNotify')
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    state['socket'] = ours
    state['notifying'] = True
    fd = dbus.types.UnixFd(theirs)
    theirs.close()
    GLib.io_add_watch(ours.fileno(), GLib.IO_HUP | GLib.IO_ERR, released)
    start_playing()
    return (fd, dbus.UInt16(185))


def released(_fd, _condition):
    log('notify socket closed')
    state['notifying'] = False
    return False


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def Connect(device):
    log('Connect ' + device.props[DEVICE_IFACE]['Address'])
    changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(True, variant_level=1)})
    GLib.timeout_add(100, lambda: changed(device, DEVICE_IFACE, {
        'ServicesResolved': dbus.Boolean(True, variant_level=1)}) and False)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def Disconnect(device):
    log('Disconnect ' + device.props[DEVICE_IFACE]['Address'])
    disconnect(device)


def disconnect(device):
    state['notifying'] = False
    if state['socket'] is not None:
        state['socket'].close()
        state['socket'] = None
    changed(device, DEVICE_IFACE, {'Connected': dbus.Boolean(False, variant_level=1),
                                   'ServicesResolved': dbus.Boolean(False, variant_level=1)})


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def StartDiscovery(adapter):
    log('StartDiscovery')
    for strap in state['params'].get('devices', []):
        if strap.get('in_reach_only', False):
            add_device(strap)
    changed(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(True, variant_level=1)})


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def StopDiscovery(adapter):
    log('StopDiscovery')
    changed(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(False, variant_level=1)})


@dbus.service.method(ADAPTER_IFACE, in_signature='a{sv}', out_signature='')
def SetDiscoveryFilter(adapter, discovery_filter):
    log('SetDiscoveryFilter ' + ','.join(str(u) for u in discovery_filter.get('UUIDs', [])))


def add_device(strap):
    mock = mockobject.objects['/']
    path = '/org/bluez/hci0/dev_' + strap['address'].replace(':', '_').upper()
    if path in mockobject.objects:
        return
    bluez5.AddDevice(mock, 'hci0', strap['address'], strap['name'])
    device = mockobject.objects[path]
    device.AddMethods(DEVICE_IFACE, [('Connect', '', '', Connect),
                                     ('Disconnect', '', '', Disconnect)])
    uuids = ['00001800-0000-1000-8000-00805f9b34fb']
    if strap.get('heart_rate', True):
        uuids.append(HR_SERVICE)
    device.props[DEVICE_IFACE]['UUIDs'] = dbus.Array(uuids, signature='s', variant_level=1)
    if strap.get('connected', False):
        device.props[DEVICE_IFACE]['Connected'] = dbus.Boolean(True, variant_level=1)
        device.props[DEVICE_IFACE]['ServicesResolved'] = dbus.Boolean(True, variant_level=1)
    if strap.get('heart_rate', True):
        service = path + '/service000c'
        mock.AddObject(service, SERVICE_IFACE, {
            'UUID': dbus.String(HR_SERVICE, variant_level=1),
            'Device': dbus.ObjectPath(path, variant_level=1),
            'Primary': dbus.Boolean(True, variant_level=1),
        }, [])
        char = service + '/char000d'
        mock.AddObject(char, CHAR_IFACE, {
            'UUID': dbus.String(HR_MEASUREMENT, variant_level=1),
            'Service': dbus.ObjectPath(service, variant_level=1),
            'Flags': dbus.Array(['notify'], signature='s', variant_level=1),
            'Value': dbus.Array([], signature='y', variant_level=1),
        }, [
            ('StartNotify', '', '', StartNotify),
            ('StopNotify', '', '', StopNotify),
            ('AcquireNotify', 'a{sv}', 'hq', AcquireNotify),
        ])
        state['char'] = mockobject.objects[char]
        state['device'] = device


def load(mock, parameters):
    state.update(params=parameters, sent=0, next=0, recent=[], notifying=False, socket=None,
                 char=None, device=None)
    series = []
    if 'rr_file' in parameters:
        with open(parameters['rr_file']) as f:
            series = [int(line) for line in f
                      if line.strip() and not line.startswith('#')]
    state['series'] = series
    bluez5.load(mock, parameters)
    # dbusmock registers the main object only once the template is loaded,
    # and the bluez5 helpers need it: the adapter and devices come after.
    GLib.idle_add(populate, mock)


def populate(mock):
    parameters = state['params']
    if parameters.get('adapter', True):
        bluez5.AddAdapter(mock, 'hci0', 'lab-pc')
        adapter = mockobject.objects['/org/bluez/hci0']
        adapter.AddMethods(ADAPTER_IFACE, [('StartDiscovery', '', '', StartDiscovery),
                                           ('StopDiscovery', '', '', StopDiscovery),
                                           ('SetDiscoveryFilter', 'a{sv}', '', SetDiscoveryFilter)])
        if not parameters.get('powered', True):
            adapter.props[ADAPTER_IFACE]['Powered'] = dbus.Boolean(False, variant_level=1)
        for strap in parameters.get('devices', []):
            if not strap.get('in_reach_only', False):
                add_device(strap)
    log('ready')
    return False
