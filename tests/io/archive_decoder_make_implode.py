# A small PKZIP implode (zip method 6) compressor, written for making test
# archives: greedy LZ77 matches, Shannon-Fano (Huffman) lengths <= 16 bits.
import struct, sys, zlib, heapq

def code_lengths(freqs, maxbits=16):
    f = [x + 1 for x in freqs]
    while True:
        heap = [(w, i, (i,)) for i, w in enumerate(f)]
        heapq.heapify(heap)
        depth = [0] * len(f)
        n = len(f)
        while len(heap) > 1:
            w1, i1, s1 = heapq.heappop(heap)
            w2, i2, s2 = heapq.heappop(heap)
            for s in s1 + s2: depth[s] += 1
            heapq.heappush(heap, (w1 + w2, n, s1 + s2)); n += 1
        if max(depth) <= maxbits: return depth
        f = [x // 2 + 1 for x in f]

def canonical(lengths):
    codes = [0] * len(lengths); code = 0
    for L in range(1, 17):
        for i, l in enumerate(lengths):
            if l == L: codes[i] = code; code += 1
        code <<= 1
    return codes

def tree_bytes(lengths):
    runs = []
    for l in lengths:
        if runs and runs[-1][0] == l and runs[-1][1] < 16: runs[-1][1] += 1
        else: runs.append([l, 1])
    return bytes([len(runs) - 1] + [((c - 1) << 4) | (l - 1) for l, c in runs])

class Bits:
    def __init__(s): s.out = bytearray(); s.acc = 0; s.n = 0
    def put(s, v, n):
        s.acc |= v << s.n; s.n += n
        while s.n >= 8: s.out.append(s.acc & 255); s.acc >>= 8; s.n -= 8
    def code(s, c, l):  # inverted, most significant bit first
        for k in range(l - 1, -1, -1): s.put(((c >> k) & 1) ^ 1, 1)
    def done(s):
        if s.n: s.out.append(s.acc & 255)
        return bytes(s.out)

def implode(data, variant):
    big = (variant & 1) == 0; lit = (variant & 2) == 0
    win = 8192 if big else 4096; low = 7 if big else 6; minm = 3 if lit else 2
    maxm = minm + 63 + 255
    items = []; i = 0
    while i < len(data):
        best = (0, 0)
        for d in range(1, min(i, win) + 1) if i else []:
            l = 0
            while l < maxm and i + l < len(data) and data[i + l] == data[i + l - d]: l += 1
            if l > best[0]: best = (l, d)
            if l == maxm: break
        if i == 0 and data[:1] == b'\0':  # a run of zeros from before the start
            l = 0
            while l < maxm and l < len(data) and data[l] == 0: l += 1
            if l >= minm: best = (l, 1)
        if best[0] >= minm: items.append(('m',) + best); i += best[0]
        else: items.append(('l', data[i])); i += 1
    lf = [0] * 256; ln = [0] * 64; df = [0] * 64
    for it in items:
        if it[0] == 'l': lf[it[1]] += 1
        else: ln[min(it[1] - minm, 63)] += 1; df[(it[2] - 1) >> low] += 1
    ll = code_lengths(lf); nl = code_lengths(ln); dl = code_lengths(df)
    lc = canonical(ll); nc = canonical(nl); dc = canonical(dl)
    head = (tree_bytes(ll) if lit else b'') + tree_bytes(nl) + tree_bytes(dl)
    b = Bits()
    for it in items:
        if it[0] == 'l':
            b.put(1, 1)
            if lit: b.code(lc[it[1]], ll[it[1]])
            else: b.put(it[1], 8)
        else:
            b.put(0, 1); d = it[2] - 1
            b.put(d & ((1 << low) - 1), low); b.code(dc[d >> low], dl[d >> low])
            L = it[1] - minm
            if L >= 63: b.code(nc[63], nl[63]); b.put(L - 63, 8)
            else: b.code(nc[L], nl[L])
    return head + b.done()

def zipfile(members):  # [(name, data, variant)]
    out = bytearray(); central = bytearray()
    for name, data, variant in members:
        comp = implode(data, variant); flags = ((3 - variant) & 3) << 1
        crc = zlib.crc32(data) & 0xffffffff; off = len(out)
        n = name.encode()
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, flags, 6, 0, 0x5821, crc, len(comp), len(data), len(n), 0) + n + comp
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 10, 10, flags, 6, 0, 0x5821, crc, len(comp), len(data), len(n), 0, 0, 0, 0, 0, off) + n
    cd = len(out); out += central
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(members), len(members), len(central), cd, 0)
    return bytes(out)

if __name__ == '__main__':
    x = 12345; s = ''
    while len(s) < 3000:
        x = (x * 1103515245 + 12345) & 0xffffffff
        s += "line %d of the test data\n" % ((x >> 16) % 1000)
    song = s[:3000].encode()
    zeros = bytes(400) + b'after the zeros ' * 4 + bytes(range(256))
    for v in range(4):
        open('v%d.zip' % v, 'wb').write(zipfile([('Song.MID', song, v), ('zeros.bin', zeros, v)]))
