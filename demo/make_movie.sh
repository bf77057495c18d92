#!/usr/bin/env bash
# Writes the demo's title movie, title.mpg (MPEG-1 video and MP2 sound, 640 x 480, four
# seconds), with the ffmpeg tool: a slow colour gradient with the name fading in and out
# over a soft chord. Run once; the movie is committed.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
video="gradients=s=640x480:r=25:d=4:speed=0.015:c0=0x1a1446:c1=0x6a3a78:c2=0xd98a4e:n=3"
video+=",drawtext=fontfile=${font}:text=quox:fontsize=96:fontcolor=white:x=(w-tw)/2:y=(h-th)/2"
video+=",fade=in:st=0:d=0.8,fade=out:st=3.2:d=0.8"
chord="0.08*sin(2*PI*220*t)+0.06*sin(2*PI*277.18*t)+0.06*sin(2*PI*329.63*t)"
audio="aevalsrc=${chord}|${chord}:s=44100:d=4,afade=in:st=0:d=0.8,afade=out:st=3.2:d=0.8"
ffmpeg -nostdin -y -loglevel error -f lavfi -i "$video" -f lavfi -i "$audio" \
  -c:v mpeg1video -b:v 1500k -c:a mp2 -b:a 192k -f mpeg title.mpg
