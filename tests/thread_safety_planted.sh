#!/usr/bin/env bash
# The lock rules of the capture's shared state are the compiler's: a source planted beside
# src/Core/Audio's own (outside the tree, compiled as they are, against the real headers) breaks one
# rule a line, and clang's analysis (scripts/check-thread-safety.py) must refuse each line, and
# nothing of a function that keeps every rule.
# Usage: thread_safety_planted.sh <a build's compile_commands.json>
set -euo pipefail
commands=$1
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/thread-safety.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/Core/Audio"
source="$work/src/Core/Audio/PlantedLockRules.cpp"

# The manager's own functions reach its private state; these reach it the same way (what its header
# includes from outside src/ comes first, as it is).
cat >"$source" <<'CPP'
#include <QtCore>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#define private public
#include "Core/Audio/AudioCaptureManager.h"
#undef private

int keepsTheRules(AudioCaptureManager &manager)
{
    MutexLock gate(manager.m_gate->lock);
    MutexLock input(manager.m_inputLock);
    manager.stopInputLocked();
    MutexLock delivery(manager.m_deliveryLock);
    manager.postLocked();
    return manager.m_timeline.isEmpty() + manager.m_capture.isOpen() + manager.m_deliveryPosted
        + (manager.m_gate->manager != nullptr);
}
CPP
kept=$(wc -l <"$source")

# Each row: what breaks a rule, and the line that breaks it, planted after the function above.
rows=()
while IFS='|' read -r what code; do
  rows+=("$what")
  printf '%s\n' "$code" >>"$source"
done <<'PLANTED'
the time line read without the delivery lock|bool timeline(AudioCaptureManager &m) { return m.m_timeline.isEmpty(); }
the input's state read without the delivery lock|bool open(AudioCaptureManager &m) { return m.m_capture.isOpen(); }
a posting flag written without the delivery lock|void posted(AudioCaptureManager &m) { m.m_finishPosted = true; }
a function that needs the delivery lock called without it|void post(AudioCaptureManager &m) { m.postLocked(); }
a function that needs the input lock called without it|void stop(AudioCaptureManager &m) { m.stopInputLocked(); }
a read handed over without the gate's lock|void read(AudioCaptureManager &m) { m.handleBuffer(nullptr, 0, 0, 0); }
the gate's manager read without the gate's lock|bool reached(AudioCaptureManager::Gate &g) { return g.manager; }
the input lock taken with the delivery lock held|void late(AudioCaptureManager &m) { MutexLock d(m.m_deliveryLock); MutexLock i(m.m_inputLock); }
the gate's lock taken with the input lock held|void gate(AudioCaptureManager &m) { MutexLock i(m.m_inputLock); MutexLock g(m.m_gate->lock); }
PLANTED

status=0
said=$("$top/scripts/check-thread-safety.py" "$commands" "$work/src" "$source" 2>&1) && {
  echo "clang's analysis passes every planted break of a lock rule" >&2
  status=1
}
if grep "PlantedLockRules\.cpp:[0-9]*:" <<<"$said" | awk -F: -v kept="$kept" '$2 <= kept' | grep -q .; then
  echo "clang refuses what keeps the rules:" >&2
  grep "PlantedLockRules\.cpp:[0-9]*:" <<<"$said" | awk -F: -v kept="$kept" '$2 <= kept' >&2
  status=1
fi
if grep -q "error: " <<<"$(grep -v 'PlantedLockRules\.cpp' <<<"$said" | grep -v '^In file included')"; then
  echo "clang could not compile the planted source as a source of src/Core/Audio:" >&2
  printf '%s\n' "$said" >&2
  status=1
fi
for i in "${!rows[@]}"; do
  line=$((kept + i + 1))
  if ! grep -q "PlantedLockRules\.cpp:$line:[0-9]*: error: .*\[-Werror,-Wthread-safety" <<<"$said"; then
    echo "not refused by clang: ${rows[$i]}" >&2
    status=1
  fi
done
if [ $status -ne 0 ]; then printf 'clang said:\n%s\n' "$said" >&2; fi
[ $status -eq 0 ] && echo "every planted break of a lock rule was refused: ${#rows[@]}"
exit $status
