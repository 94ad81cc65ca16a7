#!/usr/bin/env bash
# The check of objects that exit() takes apart catches each kind it is meant to: a copy of src/
# gets declarations planted, each in a file of its own in src/Models, and the check must name every
# one of them (and pass on the copy without them, and on the planted forms it allows).
# Usage: check_statics_planted.sh
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-statics.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"

check() { "$top/scripts/check-statics.py" "$work/src"; }

if ! output=$(check); then
  printf 'the copy of src/ without planted declarations fails the check:\n%s\n' "$output" >&2
  exit 1
fi

# What exit() never takes apart, or has nothing to take apart of: allowed.
cat >"$work/src/Models/PlantedAllowed.cpp" <<'CPP'
#include <QString>
#include <atomic>
#include <mutex>
static const QString madeBeforeMain = QStringLiteral("namespace scope");
struct Holder
{
    static inline const QString member = QStringLiteral("a class's own");
    static QString make() { return member; }
};
template <class T> const QString &lasting()
{
    static const QString &text = *new QString(QStringLiteral("never taken apart"));
    static QString *pointer = new QString;
    static std::once_flag once;
    static std::mutex lock;
    static std::atomic<int> count { 0 };
    static constexpr int table[] = { 1, 2 };
    static const char *name = "a pointer";
    thread_local int depth = 0;
    thread_local QString *own = nullptr;
    static const bool ready = [] {
        static const auto &inner = *new auto(QStringLiteral("}{ \" // /*"));
        return !inner.isEmpty();
    }();
    return text;
}
CPP
output=$(check) || { printf 'an allowed declaration is refused:\n%s\n' "$output" >&2; exit 1; }

planted=()
while IFS= read -r declaration; do
  planted+=("$declaration")
  printf '#include <QString>\n#include <memory>\n#include <vector>\nint planted%d()\n{\n    %s\n    return 0;\n}\n' \
    "${#planted[@]}" "$declaration" >"$work/src/Models/Planted${#planted[@]}.cpp"
done <<'PLANTED'
static QString text;
static const QString text = QStringLiteral("a table");
static const auto made = std::make_shared<int>(1);
static std::unique_ptr<int> owned { new int };
static const QString &bound = QString();
static const QString names[] = { QStringLiteral("a"), QStringLiteral("b") };
thread_local std::vector<int> own;
static thread_local QString own;
thread_local static QString own;
auto lambda = [] { static QString inLambda; return inLambda.size(); };
struct Local { int f() { static QString inMember; return inMember.size(); } };
PLANTED
# A thread_local at namespace scope is taken apart with the main thread, at exit(), as well; and a
# function of a class template, behind a template head that names `class`.
printf '#include <vector>\nthread_local std::vector<int> ownAtNamespaceScope;\n' >"$work/src/Models/PlantedNamespace.cpp"
planted+=("thread_local at namespace scope")
printf '#include <QString>\ntemplate <class T> struct Table\n{\n    static const QString &text()\n    {\n        static const QString made;\n        return made;\n    }\n};\n' \
  >"$work/src/Models/PlantedTemplate.h"
planted+=("a static in a member function of a class template")

status=0
output=$(check 2>/dev/null) && { echo "the check passes with every declaration planted" >&2; status=1; }
for i in "${!planted[@]}"; do
  n=$((i + 1))
  case "${planted[$i]}" in
    "thread_local at namespace scope") where='src/Models/PlantedNamespace\.cpp:2: ' ;;
    "a static in a member function of a class template") where='src/Models/PlantedTemplate\.h:6: ' ;;
    *) where="src/Models/Planted$n\\.cpp:6: " ;;
  esac
  if ! grep -q "^$where" <<<"$output"; then
    echo "not caught: ${planted[$i]}" >&2
    status=1
  fi
done
if grep -q "PlantedAllowed" <<<"$output"; then
  echo "an allowed declaration is refused among the planted ones:" >&2
  grep "PlantedAllowed" <<<"$output" >&2
  status=1
fi

[ $status -eq 0 ] && echo "every planted declaration was caught"
exit $status
