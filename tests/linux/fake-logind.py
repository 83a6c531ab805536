#!/usr/bin/env python3
"""logind's sleep interface on a private bus, for the tests: Manager.Inhibit hands
out the write end of a pipe and keeps the read end, so that it sees the lock given
back once every copy is closed; Sleep(b), a method of its own, emits
PrepareForSleep(b). Each event is a line of LOG:
    ready | inhibit WHAT|WHO|WHY|MODE | released | sleep true|false
    fake-logind.py LOG    (the bus from DBUS_SYSTEM_BUS_ADDRESS)
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


def log(line):
    with open(sys.argv[1], "a") as out:
        out.write(line + "\n")


class Manager(dbus.service.Object):
    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        held, given = os.pipe2(os.O_CLOEXEC)
        log(f"inhibit {what}|{who}|{why}|{mode}")
        GLib.io_add_watch(held, GLib.IO_HUP | GLib.IO_ERR, self.given_back)
        # UnixFd takes a copy; the reply carries it, and nothing else here keeps one.
        lock = dbus.types.UnixFd(given)
        os.close(given)
        return lock

    def given_back(self, held, _condition):
        log("released")
        os.close(held)
        return False

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method("org.dorvane.FakeLogind", in_signature="b")
    def Sleep(self, start):
        log(f"sleep {'true' if start else 'false'}")
        self.PrepareForSleep(start)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    manager = Manager(bus, "/org/freedesktop/login1")
    log("ready")
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
