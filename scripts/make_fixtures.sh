#!/usr/bin/env bash
# Makes the media fixtures of the AVI writer's tests (committed in
# tests/fixtures/; run again only to change them). Needs ffmpeg with libx264.
#
#   h264_704x576_25fps.h264  5 s of H.264 in Annex B form, 704x576, 25 fps,
#                            baseline profile (no B frames), an I frame every
#                            25 frames, SPS and PPS repeated before every
#                            I frame as devices send them, no SEI
#   alaw_8000hz_mono.alaw    5 s of G.711 A-law, 8 kHz, mono (a tone under
#                            noise, so most of the 256 codes occur)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/tests/fixtures}"
mkdir -p "$OUT"

ffmpeg -hide_banner -v error -y \
  -f lavfi -i "testsrc=size=704x576:rate=25:duration=5" \
  -c:v libx264 -preset veryfast -profile:v baseline -bf 0 \
  -g 25 -keyint_min 25 -sc_threshold 0 -x264-params repeat-headers=1 \
  -crf 30 -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 \
  -f h264 "$OUT/h264_704x576_25fps.h264"

ffmpeg -hide_banner -v error -y \
  -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=5" \
  -f lavfi -i "anoisesrc=color=white:amplitude=0.25:sample_rate=8000:duration=5" \
  -filter_complex "[0:a][1:a]amix=inputs=2:normalize=0" \
  -ac 1 -ar 8000 -c:a pcm_alaw -f alaw "$OUT/alaw_8000hz_mono.alaw"

ls -l "$OUT/h264_704x576_25fps.h264" "$OUT/alaw_8000hz_mono.alaw"
