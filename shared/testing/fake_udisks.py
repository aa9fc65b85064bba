#!/usr/bin/env python3
"""A stand-in for the system's disk service (udisks2) on a private bus, for the tests of opening
block devices that the user may not open: Manager.ResolveDevice and Block.OpenDevice for the
devices named on the command line, each opened as this process's user (root in the tests).

Every OpenDevice call is appended to the log as "MODE OPTIONS", OPTIONS being the option names
joined by commas ("-" for none). The ready file is written once the bus name is held."""
import argparse
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.UDisks2"
ROOT = "/org/freedesktop/UDisks2"


def object_name(path):
    """The service's name of a device: its kernel name, other characters than [A-Za-z0-9_] as _XX."""
    name = os.path.basename(os.path.realpath(path))
    return "".join(c if c.isascii() and (c.isalnum() or c == "_") else "".join("_%02x" % b for b in c.encode()) for c in name)


class Manager(dbus.service.Object):
    def __init__(self, bus, devices, resolve):
        super().__init__(bus, ROOT + "/Manager")
        self.devices = devices
        self.resolve = resolve

    @dbus.service.method("org.freedesktop.UDisks2.Manager", in_signature="a{sv}a{sv}", out_signature="ao")
    def ResolveDevice(self, spec, options):
        if not self.resolve:
            raise dbus.exceptions.DBusException("No such method 'ResolveDevice'",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        try:
            wanted = os.stat(str(spec.get("path", ""))).st_rdev
        except OSError:
            return dbus.Array([], signature="o")
        return dbus.Array([obj for path, obj in self.devices if os.stat(path).st_rdev == wanted], signature="o")


class Block(dbus.service.Object):
    def __init__(self, bus, obj, path, log, refuse):
        super().__init__(bus, obj)
        self.path = path
        self.log = log
        self.refuse = refuse

    @dbus.service.method("org.freedesktop.UDisks2.Block", in_signature="sa{sv}", out_signature="h")
    def OpenDevice(self, mode, options):
        with open(self.log, "a") as f:
            f.write("%s %s\n" % (mode, ",".join(sorted(str(k) for k in options)) or "-"))
        if str(mode) in self.refuse:
            raise dbus.exceptions.DBusException("Not authorized to perform operation",
                                                name="org.freedesktop.UDisks2.Error.NotAuthorized")
        flags = {"r": os.O_RDONLY, "w": os.O_WRONLY, "rw": os.O_RDWR}.get(str(mode))
        if flags is None:
            raise dbus.exceptions.DBusException("Unknown mode '%s'" % mode, name="org.freedesktop.UDisks2.Error.Failed")
        fd = os.open(self.path, flags | os.O_CLOEXEC)
        try:
            return dbus.types.UnixFd(fd)
        finally:
            os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--device", action="append", default=[], help="a device node the service opens")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--refuse", action="append", default=[], help="a mode (r, rw) answered NotAuthorized")
    parser.add_argument("--no-resolve", action="store_true", help="answer as versions without ResolveDevice")
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    devices = [(path, ROOT + "/block_devices/" + object_name(path)) for path in args.device]
    keep = [Manager(bus, devices, not args.no_resolve)]
    keep += [Block(bus, obj, path, args.log, set(args.refuse)) for path, obj in devices]
    name = dbus.service.BusName(BUS_NAME, bus)
    with open(args.ready, "w") as f:
        f.write("ready\n")
    GLib.MainLoop().run()
    del keep, name


if __name__ == "__main__":
    sys.exit(main())
