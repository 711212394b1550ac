#!/usr/bin/env python3
# Writes the small images of the picture scenes (plain zlib, no imaging library), so that each
# picture can be remade and read as numbers. Run from anywhere; the files land in their folders.
import os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixel, kind):
    """pixel(x, y) gives a tuple: (g,) for kind 'grey', (r, g, b) for 'rgb', (r, g, b, a) for 'rgba'."""
    colour_type = {'grey': 0, 'rgb': 2, 'rgba': 6}[kind]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(name, body):
        return struct.pack('>I', len(body)) + name + body + struct.pack('>I', zlib.crc32(name + body))

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)


def inside(x, y, left, top, w, h):
    return left <= x < left + w and top <= y < top + h


# Two screens for the transitions: red with a yellow square, blue with a green square.
write_png('games/trans/old.png', 160, 120,
          lambda x, y: (240, 240, 0) if inside(x, y, 10, 10, 40, 40) else (200, 40, 40), 'rgb')
write_png('games/trans/new.png', 160, 120,
          lambda x, y: (0, 200, 0) if inside(x, y, 110, 70, 40, 40) else (40, 40, 200), 'rgb')
# The rule: a grey ramp 0..255 over 80 columns, half the screen wide, so that it is tiled twice.
write_png('games/trans/rule.png', 80, 120, lambda x, y: (x * 255 // 79,), 'grey')
# A colour picture offered as a rule, which must be refused.
write_png('games/trans/colour-rule.png', 8, 8, lambda x, y: (x * 30, 0, 0), 'rgb')

# Three frames of an animation: red, green, blue squares.
for name, colour in (('f1', (255, 0, 0)), ('f2', (0, 255, 0)), ('f3', (0, 0, 255))):
    write_png('games/motion/%s.png' % name, 20, 20, lambda x, y, c=colour: c, 'rgb')

# A picture to edit: four coloured quarters, the lower right one half transparent.
def quarters(x, y):
    if y < 20:
        return (255, 0, 0, 255) if x < 20 else (0, 255, 0, 255)
    return (0, 0, 255, 255) if x < 20 else (200, 100, 50, 128)
write_png('layer-edit/quarters.png', 40, 40, quarters, 'rgba')

# A slider: a grey track 100 x 10 and a white knob 10 x 10.
write_png('slider/track.png', 100, 10, lambda x, y: (100, 100, 100), 'rgb')
write_png('slider/knob.png', 10, 10, lambda x, y: (255, 255, 255), 'rgb')

# A picture to turn and scale: a 32 x 32 checker of 8-pixel squares in two colours with a
# half-transparent ring around it, so that filtering shows inside and at the edge.
def checker(x, y):
    if x < 2 or y < 2 or x >= 30 or y >= 30:
        return (250, 250, 250, 128)
    return (220, 60, 30, 255) if (x // 8 + y // 8) % 2 == 0 else (30, 90, 200, 255)
write_png('layer-turn/checker.png', 32, 32, checker, 'rgba')
