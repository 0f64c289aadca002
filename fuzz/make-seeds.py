#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets whose seeds are made rather than taken:
image-file, twain-data, tiff-append, source-string, helper-job, scan-request and
page-journal (each a folder under fuzz/corpus/). Each seed is a few hundred bytes at
most; the layout of each target's input is at the top of its source file.

    fuzz/make-seeds.py [corpus-folder]
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image


# ---- images ----

def image_bytes(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def grey(width, height):
    image = Image.new('L', (width, height))
    image.putdata([(x * 37 + y * 11) % 256 for y in range(height) for x in range(width)])
    return image


def colour(width, height):
    image = Image.new('RGB', (width, height))
    image.putdata([((x * 40) % 256, (y * 60) % 256, 128)
                   for y in range(height) for x in range(width)])
    return image


def bilevel(width, height):
    image = Image.new('1', (width, height))
    image.putdata([255 if (x + y) % 3 else 0 for y in range(height) for x in range(width)])
    return image


def image_seeds():
    return {
        'bilevel-g4.tif': image_bytes(bilevel(16, 8), 'TIFF', compression='group4', dpi=(300, 300)),
        'grey-lzw.tif': image_bytes(grey(8, 6), 'TIFF', compression='tiff_lzw'),
        'colour.jpg': image_bytes(colour(16, 16), 'JPEG', quality=50, dpi=(200, 200)),
        'grey.png': image_bytes(grey(8, 4), 'PNG', dpi=(150, 150)),
        'palette.bmp': image_bytes(colour(8, 4).convert('P', colors=4), 'BMP'),
        'two-pages.tif': image_bytes(grey(4, 4), 'TIFF', save_all=True,
                                     append_images=[colour(4, 2)]),
    }


# ---- twain-data: as tests/scan/twain/TwainFuzzReplayTest.cpp builds them ----

def twain_seeds():
    container = bytes([0, 1]) + struct.pack('<HIII', 4, 3, 1, 0) + struct.pack('<3H', 5, 6, 7)
    native = bytes([1]) + struct.pack('<IiiHH6I', 40, 2, 2, 1, 8, 0, 0, 0, 0, 0, 0)
    native += b''.join(struct.pack('<I', i * 0x010101) for i in range(256))
    native += bytes([10, 20, 0, 0, 30, 40, 0, 0])
    strips = bytes([2, 4, 2, 0, 3, 0, 1]) + struct.pack('<6I', 4, 4, 2, 0, 0, 8) + bytes(range(1, 9))
    return {'container-uint16': container, 'native-grey-2x2': native, 'strips-grey-4x2': strips}


# ---- tiff-append: two control bytes (form, link position), then the file ----

def tiff_seeds():
    one = image_bytes(grey(4, 4), 'TIFF')
    two = image_bytes(grey(4, 4), 'TIFF', save_all=True, append_images=[grey(2, 2)])
    # The first directory's next link pointing back at itself.
    looped = bytearray(one)
    first = struct.unpack_from('<I', looped, 4)[0]
    count = struct.unpack_from('<H', looped, first)[0]
    struct.pack_into('<I', looped, first + 2 + 12 * count, first)
    big_endian = b'MM\x00\x2a' + one[4:]
    return {
        'grey-one-page.tif': bytes([1, 1]) + one,
        'bilevel-g4-into-two-pages.tif': bytes([4, 1]) + two,
        'colour-first.tif': bytes([2, 0]) + two,
        'looped-chain.tif': bytes([1, 5]) + bytes(looped),
        'big-endian.tif': bytes([1, 0]) + big_endian,
        'header-only.tif': bytes([0, 0]) + b'II\x2a\x00\x00\x00\x00\x00',
    }


# ---- text seeds ----

def source_string_seeds():
    return {
        'twain': 'Flatbed 1||0||TWN||SCN'.encode(),
        'wia-lower-case': 'Cam||12||wia||cam'.encode(),
        'umlaut': 'Gerät (test:0)||1||WIA||DEV'.encode(),
        'no-location': 'Box||x||WIA||SCN'.encode(),
        'separators-in-name': 'a|b||||3||DCM||DRV'.encode(),
    }


def helper_job_seeds():
    arguments = ['Source=/tmp/seite 1.tif', 'Dest=/tmp/"a b".pdf', 'Info=/tmp/info.txt',
                 'PID=FolionixOcravoHandoff-v1', 'I=4242', 'Override=Yes', 'PDFFORMAT=0']
    info = ['Author=Anna Muster', 'Creator=Folionix', 'Producer=Ocravo', 'Subject=Brief',
            'Keywords=a, b', 'Title=Rechnung März']
    return {
        'arguments': '\0'.join(arguments).encode(),
        'arguments-odd': '\0'.join(['pdfformat=x', 'source=', 'SOURCE=second', 'I=-1',
                                    'noequals']).encode(),
        'info-utf8': ('\r\n'.join(info) + '\r\n').encode(),
        'info-utf16-bom': '\ufeff'.join(['', '\n'.join(info)]).encode('utf-16-le'),
        'info-utf8-bom': ('\ufeff' + '\n'.join(info)).encode(),
    }


def scan_request_seeds():
    return {'one-empty': bytes([0]), 'one-text': bytes([0]) + b'scan',
            'four-binary': bytes([3]) + bytes(range(64))}


# ---- page-journal ----

def qstring(text):
    if text is None:
        return struct.pack('>I', 0xFFFFFFFF)
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data


def page_record(label):
    params = struct.pack('>4i?4iI', 1, 8, 300, 300, False, 0, 0, 0, 0, 0)
    params += b''.join(qstring(None) for _ in range(6))
    params += struct.pack('>4i?i?I', 75, 0, 0, 0, False, 0, False, 0)
    params += struct.pack('>I?', 0xFFFFFFFF, False)  # ICC profile (none), applied
    params += struct.pack('>9i', 5, 1, 1, 0, 0, 0, 0, 0, 0)
    params += b''.join(qstring(None) for _ in range(3)) + struct.pack('>i', 0)
    return qstring(label) + qstring('/tmp/scan.tif') + struct.pack('>?', False) + params


def record(kind, payload):
    body = bytes([kind]) + payload
    return struct.pack('<I', len(body)) + body + struct.pack('<I', zlib.crc32(body))


GREY8 = 24  # QImage::Format_Grayscale8


def page(ident, name='pixels', width=8, height=2, fmt=GREY8, bpl=8):
    return record(1, struct.pack('>Q', ident) + qstring(name) + struct.pack('>iiiqI', width, height, fmt, bpl, 0)
                  + struct.pack('>ii', 11811, 11811) + page_record('Seite %d' % ident))


def ids(values):
    return struct.pack('>I', len(values)) + b''.join(struct.pack('>Q', v) for v in values)


def journal_seeds():
    header = b'FNXPJRNL' + struct.pack('<II', 1, 0)
    two = header + page(1) + page(2) + record(3, struct.pack('>i', 0) + ids([1, 2]))
    return {
        'two-pages': two,
        'moved-removed': two + record(6, ids([2, 1])) + record(4, ids([1])),
        'relabelled-cut': two + record(2, struct.pack('>Q', 2) + page_record('Neu')) + page(3)[:20],
        'cleared': two + record(5, b''),
        'wrong-shape': header + page(7, width=9, bpl=12) + record(3, struct.pack('>i', 5) + ids([7])),
    }


def journal_regressions():
    """Damaged journals that once made recovery index Qt's format table out of bounds
    or ask for more memory than a page may have."""
    header = b'FNXPJRNL' + struct.pack('<II', 1, 0)
    listed = record(3, struct.pack('>i', 0) + ids([1]))
    return {
        'regression-format-out-of-range': header + page(1, fmt=0x7FFFFFF0) + listed,
        'regression-shape-beyond-limit': header + page(1, width=0x7FFFFFFF, height=0x7FFFFFFF,
                                                      bpl=0x7FFFFFFF) + listed,
    }


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus')
    corpora = {'image-file': image_seeds(), 'twain-data': twain_seeds(),
               'tiff-append': tiff_seeds(), 'source-string': source_string_seeds(),
               'helper-job': helper_job_seeds(), 'scan-request': scan_request_seeds(),
               'page-journal': {**journal_seeds(), **journal_regressions()}}
    for folder, seeds in corpora.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(root, folder, name), 'wb') as out:
                out.write(data)


if __name__ == '__main__':
    main()
