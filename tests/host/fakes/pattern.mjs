// Content whose every MiB differs from the others, served by the test hub and checked by tests.
export function patternByte(i) {
  return (i ^ (i >>> 8) ^ (i >>> 16) ^ (i >>> 24) ^ (i >>> 5)) & 255;
}

// FNV-1a over the bytes, as the probe reports it for a fetched body.
export function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 16777619);
  return h >>> 0;
}

// The digest of the hub's first n pattern bytes: what a whole answer of n bytes reports.
export function patternDigest(n) {
  return fnv1a(Uint8Array.from({ length: n }, (_, i) => patternByte(i)));
}
