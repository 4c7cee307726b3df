# Compares the accuracy check's renders (scripts/accuracy-check.sh): for each patch
# the RMS and peak of B - A (its sensitivity) against C - A (the change).
import sys, struct, array, math, os
def read_f32(path):
    with open(path,'rb') as f: b=f.read()
    # find 'data' chunk
    i=12; fmt=None
    while i < len(b):
        cid=b[i:i+4]; size=struct.unpack('<I', b[i+4:i+8])[0]
        if cid==b'fmt ': fmt=struct.unpack('<HHIIHH', b[i+8:i+24])
        if cid==b'data':
            a=array.array('f'); a.frombytes(b[i+8:i+8+size]); return a
        i += 8 + size + (size & 1)
    raise RuntimeError(path)
def stats(x, y):
    s=0.0; p=0.0
    for u,v in zip(x,y):
        d=float(v)-float(u); s+=d*d; p=max(p,abs(d))
    return math.sqrt(s/len(x)), p
def db(v): return -400.0 if v<=0 else 20*math.log10(v)
rows=[]; worst=None; fails=0
for name in sys.argv[1:]:
    A=read_f32(f'out/{name}-A.wav'); B=read_f32(f'out/{name}-B.wav'); C=read_f32(f'out/{name}-C.wav')
    srms,speak=stats(A,B); drms,dpeak=stats(A,C)
    ok = drms <= srms and dpeak <= speak
    fails += not ok
    rows.append((name, db(srms), db(drms), db(speak), db(dpeak), 'ok' if ok else 'BEYOND'))
print('| patch | sensitivity rms dB | change rms dB | sensitivity peak dB | change peak dB | |')
print('|---|---:|---:|---:|---:|---|')
for r in rows: print('| %s | %.1f | %.1f | %.1f | %.1f | %s |' % r)
print('patches beyond their sensitivity:', fails, 'of', len(rows))
