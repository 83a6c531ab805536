#!/usr/bin/env python3
"""Writes the fuzzers' seeds, corpus/NAME/SEED, from the exchanges below.

Each fuzzer reads its input with FuzzedDataProvider: the bytes one side says from the front,
the numbers that steer it from the back, the first one consumed last in the file. A Seed
collects both in the order the fuzzer consumes them."""

import pathlib

HERE = pathlib.Path(__file__).parent


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order consumed

    def number(self, value, low, high):
        """ConsumeIntegralInRange(low, high): as many bytes as the range needs, high byte first."""
        span, offset = high - low, 0
        value -= low
        taken = []
        while offset < 64 and (span >> offset) > 0:
            taken.append(value >> offset & 0xFF)
            offset += 8
        self.back.extend(reversed(taken))
        return self

    def byte(self, value):
        return self.number(value, 0, 255)

    def u32(self, value):
        return self.number(value, 0, 0xFFFFFFFF)

    def bytes(self, data):
        self.front.extend(data)
        return self

    def write(self, fuzzer, name):
        folder = HERE / "corpus" / fuzzer
        folder.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(bytes(self.front) + bytes(reversed(self.back)))


def sysex(*data):
    return bytes([0xF0, *data, 0xF7])


def arm(timeout, pairs=()):
    body = [0x0A, 0x00, timeout & 0x7F, timeout >> 7 & 0x7F]
    for pin, value in pairs:
        body += [pin, value & 0x7F, value >> 7 & 0x7F]
    return sysex(*body)


VERSION = bytes([0xF9, 2, 5])
FIRMWARE = sysex(0x79, 1, 1, *[b for c in b"DorvaneFirmata" for b in (c, 0)])
SHIELD_SETUP = bytes([0xF4, 12, 1, 0xF4, 3, 3, 0xF4, 9, 1, 0xF4, 13, 1, 0xF4, 11, 3, 0xF4, 8, 1,
                      0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x33, 0])
SHIELD_STOP = [(3, 0), (11, 0), (9, 1), (8, 1)]


# --- the firmware: the host's bytes, in pieces, each followed by a silence ---------------------

def firmware(name, profile, pieces, start=0):
    seed = Seed().number(profile, 0, 3).u32(start)
    for data, silence in pieces:
        for at in range(0, len(data), 64):
            part = data[at:at + 64]
            seed.number(len(part), 1, 64).byte(silence if at + 64 >= len(data) else 0).bytes(part)
    seed.write("firmware", name)


def silence_code(ms):
    return ms if ms < 128 else 127 + ms // 64


firmware("handshake-and-drive", 0, [
    (VERSION[:1] + sysex(0x79) + sysex(0x6B) + sysex(0x69), 20),
    (SHIELD_SETUP + arm(500), 5),
    (arm(500, SHIELD_STOP) + bytes([0xE3, 0x7F, 0x01]) + sysex(0x6D, 3) + sysex(0x6D, 12), 100),
    (bytes([0xF9]), silence_code(600)),  # quiet past the timeout: it trips
    (SHIELD_SETUP + sysex(0x6D, 9), 10),
])
# An Arm with every pair it may carry, then one more: the longest read, then noise.
firmware("longest-arm", 2, [
    (arm(300, [(2 + i, i) for i in range(32)]), silence_code(400)),
    (arm(300, [(2 + i, i) for i in range(33)]) + arm(200, [(3, 0)]) + sysex(0x6D, 3), silence_code(300)),
])
firmware("noise-between", 1, [
    (bytes([0x05, 0xF0, 0x6D, 0xF9, 0x03, 0xE3, 0x10, 0xF4, 21, 2, 0xF7, 0xFF]) + sysex(0x6F, 20, 5, 1), 3),
    (sysex(0x6F, 3, 0x7F, 0x7F, 0x03) + bytes([0xF4, 3, 3]) + sysex(0x6F, 3, 0x7F, 0x7F, 0x03) + sysex(0x6D, 3), 0),
])
# Armed just before millis() wraps, tripping just after.
firmware("clock-wraps", 3, [(bytes([0xF4, 1, 3]) + arm(250, [(1, 200), (0, 1)]), silence_code(300))],
         start=0xFFFFFF00)


# --- the link machine: steps, as LinkMachineFuzzer.cpp numbers them --------------------------

HEAR, CARE, ANSWER_ARM, TRIP, RESTART, ANSWER_CHECK, VERSION_ANSWER, PASS, STALL, COMMAND, HOLD, FAIL, \
    FOUND, REOPEN = range(14)


class Link:
    def __init__(self, timeout_index=0, built_in=True, network=False):
        self.seed = Seed().number(timeout_index, 0, 4).byte(built_in).byte(network)

    def op(self, op, *numbers):
        self.seed.number(op, 0, 13)
        for value, low, high in numbers:
            self.seed.number(value, low, high)
        return self

    def care(self, steps):
        while steps > 0:
            self.op(CARE, (min(steps, 40), 1, 40))
            steps -= 40
        return self

    def hear(self, data):
        self.seed.number(HEAR, 0, 13).number(len(data), 1, 32).bytes(data)
        return self

    def answer_arm(self, garbled=0):
        return self.op(ANSWER_ARM, ({0: 0, 1: 2, 2: 3}[garbled], 0, 3), (0x11, 0, 255))

    def answer_check(self, wrong=0):
        return self.op(ANSWER_CHECK, ({0: 0, 1: 2, 2: 3}[wrong], 0, 3), (0, 0, 255))

    def command(self, what, mask=0b101, level=7):
        return self.op(COMMAND, (mask, 0, 255), (what, 0, 255), (level, 0, 7))

    def write(self, name):
        self.seed.write("link_machine", name)


# The short Arm echoed, the whole one echoed, the check answered, driving, the link lost and back.
(Link().care(2).answer_arm().care(1).answer_arm().care(1).answer_check()
 .command(0).command(4, level=3).care(10).op(VERSION_ANSWER).care(10).op(HOLD).command(2)
 .op(FAIL).care(25).op(FOUND).care(1).answer_arm().care(1).answer_arm().care(40).write("armed-drive-lost-found"))
# The short Arm's echo lost; then, five times, a trip, its set-up's echo 5 ms later, 50 ms on.
lost = Link().care(12)
for _ in range(5):
    lost.op(TRIP).op(PASS, (5, 1, 49)).answer_arm().care(1).care(19)
lost.write("lost-echo-then-trips")
# StandardFirmata: no echo, a restart announced, pin answers with a level lost.
(Link(timeout_index=1, built_in=False).care(30).op(RESTART).care(4).answer_check(wrong=1).care(4)
 .answer_check().op(STALL, (30, 1, 150)).care(50).op(REOPEN).care(5).write("standard-firmata"))
# Garbled echoes, a restart loop, a network link gone silent.
(Link(timeout_index=4, network=True).care(2).answer_arm(garbled=1).care(21).answer_arm(garbled=2)
 .op(RESTART).care(2).op(RESTART).care(2).op(RESTART).care(2).answer_check(wrong=2).care(60)
 .hear(bytes([0xF0, 0x0A, 0x01, 0xF7, 0xF9, 0x02])).care(60).write("garbled-loop-silent"))


# --- the handshake: steps, as HandshakeFuzzer.cpp numbers them -------------------------------

FEED, ASK, FEED_VERSION, FEED_FIRMWARE, FEED_CAPS, ASK_NOW = range(6)


def handshake(name, steps):
    seed = Seed()
    for step in steps:
        kind, *rest = step
        seed.number(kind, 0, 5)
        if kind == FEED:
            data, piece = rest
            seed.number(len(data), 1, 32).bytes(data)
            for _ in range(0, len(data), piece):
                seed.number(piece, 1, 16)
        elif kind == ASK:
            seed.number(rest[0], 0, 700)
    seed.write("handshake", name)


UNO_CAPS = sysex(0x6C, 0x7F, 0x7F, *([0, 1, 1, 1, 0x7F] * 18))
handshake("uno-answers", [(ASK, 0), (FEED, VERSION + FIRMWARE[:20], 7), (FEED, FIRMWARE[20:], 3), (ASK_NOW,),
                          (FEED, UNO_CAPS[:32], 16), (FEED, UNO_CAPS[32:64], 5), (FEED, UNO_CAPS[64:96], 1),
                          (ASK, 500)])
handshake("reset-announces", [(ASK, 0), (FEED, bytes([0x00, 0x7E, 0xF0, 0x79]) + VERSION, 2), (FEED, FIRMWARE[:32], 4),
                              (FEED, FIRMWARE[32:], 1), (ASK, 10), (ASK, 490), (FEED, VERSION + bytes([0xF0]), 2),
                              (ASK, 600)])
# The pair read alone brings the capability question again; the second reply comes after the
# board was taken for quiet, and leaves it so.
CAPS_IN_PIECES = [(FEED, UNO_CAPS[at:at + 32], 16) for at in range(0, len(UNO_CAPS), 32)]
handshake("second-reply-late", [(ASK, 0), (FEED, VERSION + FIRMWARE[:20], 7), (FEED, FIRMWARE[20:], 3), (ASK_NOW,),
                                *CAPS_IN_PIECES, (ASK, 600), *CAPS_IN_PIECES, (ASK, 10)])
