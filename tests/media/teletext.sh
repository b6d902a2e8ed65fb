# Teletext subtitles in MPEG-TS, sourced by scripts/make-media.sh (py,
# $out). tests/media/make-teletext.py writes each file whole: PAT, PMT with
# a teletext descriptor, EN 300 472 PES packets of ETS 300 706 packets; its
# text says what each page holds and when.
#
# teletext.ts: pages 100 (Czech, initial page), 888 (Czech, subtitle) and
# 777 (English, subtitle for the hard of hearing) declared; 888 in the
# Czech/Slovak national option subset with a boxed double-height row and a
# yellow row, replaced, erased, sent again in a packet with no PTS, erased;
# 777 in the English subset, shown and erased. The stream's own clock (PCR
# on its PID) runs beside it.
py make-teletext.py "$out/teletext.ts" main
# teletext-bad.ts: teletext.ts with a packet of a data identifier that is no
# teletext, a header whose page number fails Hamming 8/4, a PES packet cut
# short and a data unit longer than its packet among the good packets.
py make-teletext.py "$out/teletext-bad.ts" bad
# teletext-many.ts: 60 s of page 888 at five versions a second with the 799
# other pages of every magazine, four subpages each, between them.
py make-teletext.py "$out/teletext-many.ts" many
