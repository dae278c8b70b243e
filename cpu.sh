#!/usr/bin/env bash
# cpu.sh: user+sys seconds and user-space instructions of two-pass encodes (250 frames), 3 repeats.
cd /work/tmp_t
for clip in book576 bottle; do
  for rate in 800 1500; do
    for cfg in def hqnt hq; do
      case $cfg in def) bin=./vomex-final2; args=(); env=();; hqnt) bin=./vomex-nt; args=(-hq); env=(VOMEX_SCRATCH_NT=1);; hq) bin=./vomex-final2; args=(-hq); env=();; esac
      for r in 1 2 3; do
        : > cpu_i.ini
        env "${env[@]}" perf stat -x, -e instructions:u -o cpu_perf.txt /usr/bin/time -f "%U %S" -o cpu_time.txt $bin -i clips/$clip.y4m -o cpu_s.m2v -ini cpu_i.ini -b $rate -maxbitrate 8000 -gop 15 2 -threads 1 </dev/null >/dev/null 2>&1
        ins=$(grep instructions cpu_perf.txt | cut -d, -f1)
        echo "$clip $rate $cfg $r $(awk '{printf "%.2f", $1+$2}' cpu_time.txt) $ins"
      done
    done
  done
done
