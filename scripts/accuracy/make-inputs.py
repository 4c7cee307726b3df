# The accuracy check's test signal (scripts/accuracy-check.sh): a 3 s stereo sweep
# with a tone, noise and clicks as 32-bit float WAV (in.wav), and the same
# signal scaled by 1 + 2e-7 (in-scaled.wav).
import struct, math, random, array
def write_f32(path, frames, ch, rate=48000):
    raw = array.array('f', frames).tobytes()
    n = len(frames)//ch
    fmt = struct.pack('<HHIIHH', 3, ch, rate, rate*ch*4, ch*4, 32)
    body = b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<II', 4, n) + b'data' + struct.pack('<I', len(raw)) + raw
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
rate=48000; secs=3.0; n=int(rate*secs)
random.seed(7)
fr=[]; ph=0.0
for i in range(n):
    t=i/rate; f=40*(12000/40)**(t/secs); ph += 2*math.pi*f/rate
    env = 0.9 if (i//4800)%2==0 else 0.25
    for c in range(2):
        x = env*(0.7*math.sin(ph + c) + 0.2*math.sin(2*math.pi*220*t)) + 0.05*(random.random()-0.5)
        if i % 9600 == 0: x = 0.99
        fr.append(x)
a = array.array('f', fr)   # rounds to float32
write_f32('in.wav', list(a), 2)
scaled = array.array('f', [v*(1+2e-7) for v in a])
write_f32('in-scaled.wav', list(scaled), 2)
print('differs', sum(1 for p,q in zip(a, scaled) if p!=q), 'of', len(a))
