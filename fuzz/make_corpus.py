#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small: a frame of every command of the device command set,
the bootloader's replies, the installation's device-type list and command
lists, and command files of every class. Run it again after a change of the
input layout of a target (each target's head comment gives it)."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")

GATEWAY = [0x61, 0x69, 0x6C, 0x6D, 0x6E, 0x6F]
OPERATIONS = [0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x0F,
              0x12, 0x13, 0x14, 0x15, 0x19, 0x1A, 0x1B, 0x1C]
BASES = [0x00, 0x20, 0x40, 0x80]


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def escape(frame):
    out = bytearray(frame[:1])
    for b in frame[1:]:
        out += bytes([0xC0, b - 0xC0]) if b in (0xC0, 0xC1, 0xC2) else bytes([b])
    return bytes(out)


def request(command, data=b"", flags=0):
    frame = bytes([0xC1, 6, 1, flags, len(data) + 1, command]) + data
    crc = crc16(frame)
    return escape(frame + bytes([crc & 0xFF, crc >> 8]))


def commands():
    """Every command with data as its sender gives it: (command, data)."""
    out = [(0x61, b""), (0x61, b"\x34\x12\x00\x00"), (0x69, b""), (0x6C, b""), (0x6D, b"\x01\x02\x05"),
           (0x6E, b""), (0x6F, b"")]
    for base in BASES:
        for op in OPERATIONS:
            out.append((base | op, bytes([1, 0x10, 0x20])[: 1 + op % 3]))
    for op in OPERATIONS:
        out.append((0x7F, bytes([op, 1, 0x10])))
    return out


def answer_data(command, data):
    """Data bytes of a plausible positive answer to the command."""
    if command == 0x69:
        # Gateway state, then one event record per class: class, channel, S1-S3.
        return bytes([0x01]) + b"".join(bytes([k, 1, 0x01, 0x48, 0x40]) for k in range(5))
    if command & 0x1F == 0x1C or (command == 0x7F and data[:1] == b"\x1c"):
        return bytes([0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    if command == 0x61:
        return bytes([0x34, 0x12, 0x01, 0x02])
    if command == 0x6C:
        return bytes([0x01, 0x02, 0x05])
    return bytes([1, 0x11, 0x22, 0x83, 0x05, 0xC1])[: 2 + command % 5]


def write(target, name, content):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)

    for command, data in commands():
        tag = "%02x" % command + ("-%02x" % data[0] if command == 0x7F else "")
        reply = answer_data(command, data)
        for status in ((0, 7, 5) if command in GATEWAY else (0,)):
            # frameassembler: header, status, count, data, trailing count, line
            echo = request(command, data)
            write("frameassembler", "answer-%s-status%d" % (tag, status),
                  bytes([6, 1, 0, status, len(reply)]) + reply + bytes([len(echo)]) + b"\x55\xc2\x06" + echo)
        # codec: command, flags, header, count, data
        write("codec", "request-" + tag, bytes([command, 0, 6, 1, len(data)]) + data)
        if command in GATEWAY:
            write("codec", "repeat-" + tag, bytes([command, 0x80, 6, 1, len(data)]) + data)
        # dispatch: switches, then a request and its answer
        steps = bytes([0, command, len(data)]) + data + bytes([1, 1, 0, len(reply)]) + reply
        write("dispatch", "exchange-" + tag, bytes([0]) + steps)
        if command in GATEWAY:
            write("dispatch", "polling-" + tag, bytes([0x02]) + steps + bytes([1, 1, 0, 0]))
    # The tables learn their devices from the occupancy masks, then polls
    # report them.
    learn = b""
    for k, command in enumerate([0x7F, 0x1C, 0x3C, 0x5C, 0x9C]):
        data = b"\x1c\x00" if command == 0x7F else b"\x00"
        learn += bytes([0, command, len(data)]) + data + bytes([1, 1, 0, 16]) + bytes([0xFF] * 2 + [0] * 14)
    poll = answer_data(0x69, b"")
    for s2 in (0x00, 0x08, 0x78):
        records = b"".join(bytes([k, 2, 0x03, s2, 0x40]) for k in range(5))
        data = bytes([0x01]) + records
        learn += bytes([0, 0x69, 0, 1, 1, 0, len(data)]) + data
    write("dispatch", "learn-and-poll", bytes([0]) + learn)
    write("dispatch", "learn-and-poll-alarm-memory", bytes([0x06]) + learn)
    write("dispatch", "sniffer", bytes([1]) + learn)
    for status in range(10):
        write("dispatch", "status-%d" % status, bytes([0, 0x02, 2, 1, 1, 1, 1, status, 6]) + bytes([1, 2, 3, 0x21, 0x05, 4]))
    write("dispatch", "raw-frames", bytes([0, 2, 8]) + bytes([0xC2, 6, 1, 0, 1, 0, 0, 0]) + bytes([2, 3, 0xC2, 6, 1]))
    write("dispatch", "stray-answer", bytes([0, 1, 1, 0, 1, 0x01]) + poll[:1])

    # bootreply: reply byte, text count, text, trailing count, line
    for reply, text in ((0, b"BOOT V2.1"), (1, b""), (2, b""), (3, b"x"), (0, b"V1.0\x00\xff")):
        write("bootreply", "reply-%d-%d" % (reply, len(text)), bytes([reply, len(text)]) + text + bytes([2]) + b"\x00\xfa\x01\x02\x03")
    write("bootreply", "noise", bytes([0, 4]) + b"V1.0" + bytes([0]) + b"\xfa\x7f\x00\xfa\x02\xfa")

    # devicetypes: choices, five picks, the file
    with open(os.path.join(SOURCE, "codEP.txt"), "rb") as f:
        types = f.read()
    write("devicetypes", "installed", bytes([0x80 | 0x3F, 1, 2, 3, 4, 5]) + types)
    write("devicetypes", "installed-no-filter", bytes([0x1F, 0, 0, 0, 0, 0]) + types)
    write("devicetypes", "cp1251", bytes([0xFF, 1, 1, 1, 1, 1]) + "Любой\r\nДатчик;x1805\r\n// note\r\nШлейф;x3101\r\n".encode("cp1251"))
    write("devicetypes", "odd-lines", bytes([0xBF, 7, 7, 7, 7, 7]) + b"\xef\xbb\xbfany\nx\n;x1\nname;x1G05\nmany;x10x10x10\n\n")

    # console: command-file length (2 bytes), command file, command list
    lists = {}
    for name in ("CMD_SYS.txt", "CMD_USENS.txt", "CMD_UEXEC.txt", "CMD_UINTERF.txt", "CMD_UTEMPSENS.txt"):
        with open(os.path.join(SOURCE, name), "rb") as f:
            lists[name] = f.read()
    files = {
        "CMD_SYS.txt": [b"69", b"6D 01 02 05", b"7F 01 01", b"7f 0e 05"],
        "CMD_USENS.txt": [b"01 05", b"1C 00", b"12 01 00 00"],
        "CMD_UEXEC.txt": [b"21 03", b"29 01 02"],
        "CMD_UINTERF.txt": [b"41 07", b"4A 01"],
        "CMD_UTEMPSENS.txt": [b"81 02", b"93 01 10 20 30 40"],
    }
    for name, commands_of_list in files.items():
        for command in commands_of_list:
            tag = name[4:-4].lower() + "-" + command.replace(b" ", b"_").decode()
            write("console", tag, len(command).to_bytes(2, "big") + command + lists[name])
    write("console", "too-many-bytes", (50).to_bytes(2, "big") + b"01 " + b"1 " * 23 + b"1" + lists["CMD_USENS.txt"])
    write("console", "no-blank", (2).to_bytes(2, "big") + b"6f" + lists["CMD_SYS.txt"])

    # aconf: saved configurations, one record per bound row; channel 10 is
    # the byte 0x0A inside a record.
    def record(table, channels, address, class_byte, type_byte, period, sessions):
        return bytes([table, channels[0], address, class_byte, type_byte, period, sessions]) + bytes(channels[1:]) + b"\xff\x0a"
    every_class = b"".join([
        record(1, [5], 7, 0x18, 0x21, 2, 5),
        record(2, [5], 7, 0x28, 0x11, 2, 2),
        record(3, [10, 11], 3, 0x48, 0x05, 0, 1),
        record(4, [124, 1, 2], 32, 0x88, 0x85, 5, 15),
    ])
    write("aconf", "every-class", every_class)
    write("aconf", "one-record", record(2, [5], 7, 0x28, 0x11, 2, 2))
    write("aconf", "empty", b"")
    write("aconf", "cut-mid-record", every_class[:20])
    write("aconf", "channel-200", record(1, [200], 1, 0x18, 0x21, 1, 1) + record(1, [3], 2, 0x18, 0x21, 1, 1))
    write("aconf", "period-9", record(2, [4], 1, 0x28, 0x11, 9, 1) + record(2, [6], 2, 0x28, 0x11, 1, 1))


if __name__ == "__main__":
    main()
