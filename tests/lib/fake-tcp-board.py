"""A board on the network for the shell tests, on free ports of the loopback address.

    fake-tcp-board.py KIND LISTENERS LOG PORTS

KIND is what the board does:
    silent     takes every connection and reads what comes, answering nothing, as a
               device that speaks no Firmata does
    drops-out  a StandardFirmataWiFi that answers the handshake on its first
               connection, then falls silent with the connection left open, as a
               Wi-Fi board out of range does; later connections are answered throughout
    full       its queue is full and it takes no one: a connection is never answered

Writes the listeners' ports to PORTS, on one line, once they listen, and a line to
LOG for each event, L the listener (from 1), N the connection on it (from 1):
    accept L N NANOSECONDS   close L N   handshaken L N   silent L N
    stop-heard L N           (a firmware question after the handshake: a closing
                              program asks one)
"""
import os
import socket
import sys
import threading
import time

kind, listeners, log_path, ports_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
log_file = open(log_path, 'a', buffering=1)
log_lock = threading.Lock()


def log(*words):
    with log_lock:
        log_file.write(' '.join(str(w) for w in words) + '\n')


def sysex(command, data):
    return bytes([0xF0, command, *data, 0xF7])


NAME = b'StandardFirmataWiFi.ino'
FIRMWARE = sysex(0x79, [2, 5] + [b for c in NAME for b in (c & 0x7F, c >> 7)])
VERSION = bytes([0xF9, 2, 5])
# Twenty pins, each an input, an output and a PWM pin.
CAPABILITIES = sysex(0x6C, [0, 1, 1, 1, 3, 8, 0x7F] * 20)


def drain(connection, listener, number):
    while connection.recv(4096):
        pass
    log('close', listener, number)


def answer(connection, listener, number):
    answering, handshaken = True, False
    data = b''
    while True:
        chunk = connection.recv(4096)
        if not chunk:
            log('close', listener, number)
            return
        data += chunk
        while data:
            if data[0] == 0xF9:
                if answering:
                    connection.sendall(VERSION)
                data = data[1:]
            elif data[0] == 0xF0:
                end = data.find(0xF7)
                if end < 0:
                    break
                command = data[1] if len(data) > 1 else None
                data = data[end + 1:]
                if command == 0x79:
                    if handshaken:
                        log('stop-heard', listener, number)
                    if answering:
                        connection.sendall(FIRMWARE)
                elif command == 0x6B and answering:
                    connection.sendall(CAPABILITIES)
                    handshaken = True
                    log('handshaken', listener, number)
                    if number == 1:
                        answering = False
                        log('silent', listener, number)
            else:
                data = data[1:]


def serve(listener, server):
    number = 0
    while True:
        connection, _ = server.accept()
        number += 1
        log('accept', listener, number, time.time_ns())
        serving = drain if kind == 'silent' else answer
        threading.Thread(target=serving, args=(connection, listener, number), daemon=True).start()


servers = []
fillers = []
for _ in range(listeners):
    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen(0 if kind == 'full' else 8)
    if kind == 'full':
        # One connection that is never taken fills the queue.
        fillers.append(socket.create_connection(server.getsockname()))
    servers.append(server)
# Whole, or not there at all, for a reader that waits for the file.
with open(ports_path + '.new', 'w') as f:
    f.write(' '.join(str(s.getsockname()[1]) for s in servers) + '\n')
os.rename(ports_path + '.new', ports_path)
if kind != 'full':
    for index, server in enumerate(servers):
        threading.Thread(target=serve, args=(index + 1, server), daemon=True).start()
threading.Event().wait()
