#!/usr/bin/env bash
# The check of objects that exit() takes apart catches each kind it is meant to: a copy of src/
# gets declarations planted, each in a file of its own in src/Models, and the check must name every
# one of them (and pass on the copy without them, and on the planted forms it allows), by reading
# them and, for those the compiler sees, by clang's word as well.
# Usage: check_statics_planted.sh <the build's compile_commands.json>
set -euo pipefail
commands=$1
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
#include "Foundation/ThreadSafety.h"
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
    static Mutex annotated;
    static std::atomic<int> count { 0 };
    static std::atomic<QString *> latest { nullptr };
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

# Each row: the file's suffix, where the declaration stands (in a function's body or at namespace
# scope), whether clang says it as well (a lazily made Qt object's static is inside Qt's own
# headers, and a reference's temporary is not a declaration, so only the reading sees those), and
# the declaration. Each is planted at line 6 of a file of its own.
planted=()
compiled=()
while IFS='|' read -r suffix scope clang declaration; do
  planted+=("$declaration")
  n=${#planted[@]}
  file="$work/src/Models/Planted$n.$suffix"
  if [ "$scope" = function ]; then
    printf '#include <QString>\n#include <atomic>\n#include <memory>\n#include <vector>\nint planted%d() {\n    %s\n    return 0;\n}\n' \
      "$n" "$declaration" >"$file"
  else
    printf '#include <QGlobalStatic>\n#include <QLoggingCategory>\n#include <QString>\n#include <vector>\n\n%s\n' \
      "$declaration" >"$file"
  fi
  if [ "$clang" = yes ]; then
    if [ "$suffix" != cpp ]; then
      # Compiled where a source includes it.
      printf '#include "Planted%d.%s"\n' "$n" "$suffix" >"$work/src/Models/Planted${n}Includer.cpp"
      compiled+=("$work/src/Models/Planted${n}Includer.cpp")
    else
      compiled+=("$file")
    fi
  fi
done <<'PLANTED'
cpp|function|yes|static QString text;
cpp|function|yes|static const QString text = QStringLiteral("a table");
cpp|function|yes|static const auto made = std::make_shared<int>(1);
cpp|function|yes|static std::unique_ptr<int> owned { new int };
cpp|function|no|static const QString &bound = QString();
cpp|function|yes|static const QString names[] = { QStringLiteral("a"), QStringLiteral("b") };
cpp|function|yes|thread_local std::vector<int> own;
cpp|function|yes|static thread_local QString own;
cpp|function|yes|thread_local static QString own;
cpp|function|yes|auto lambda = [] { static QString inLambda; return inLambda.size(); };
cpp|function|yes|struct Local { int f() { static QString inMember; return inMember.size(); } };
cpp|function|yes|static decltype(QString()) typedByAnExpression;
cpp|function|yes|static QString (parenthesized);
cpp|function|yes|static QString (parenthesized)(QStringLiteral("and made"));
cpp|function|yes|[[maybe_unused]] alignas(16) static QString aligned;
cpp|function|yes|static std::atomic<std::shared_ptr<QString>> sharedAtomically;
cpp|function|yes|thread_local std::atomic<std::weak_ptr<QString>> watchedAtomically;
cpp|namespace|no|Q_GLOBAL_STATIC(QString, lazilyMade)
cpp|namespace|no|Q_GLOBAL_STATIC_WITH_ARGS(QString, lazilyMadeWithArguments, (QStringLiteral("a")))
cpp|namespace|yes|Q_LOGGING_CATEGORY(newCategory, "com.tavro.app.New")
cpp|namespace|no|#define KEEP(name) static QString name
cpp|namespace|no|#define KEEP static
cpp|namespace|no|#define TL thread_local
cpp|namespace|no|#define KEEP_A(Type) static Type
cpp|namespace|no|#define LAZY(Type, name) Q_GLOBAL_STATIC(Type, name)
cpp|namespace|no|#define LAZY_CATEGORY Q_LOGGING_CATEGORY
cpp|namespace|yes|thread_local std::vector<int> ownAtNamespaceScope;
inl|namespace|yes|inline int fromAnInl() { static QString inAnInl; return inAnInl.size(); }
hh|namespace|yes|inline int fromAnHh() { static QString inAnHh; return inAnHh.size(); }
PLANTED
# A function of a class template, behind a template head that names `class`.
printf '#include <QString>\ntemplate <class T> struct Table\n{\n    static const QString &text()\n    {\n        static const QString made;\n        return made;\n    }\n};\n' \
  >"$work/src/Models/PlantedTemplate.h"
planted+=("a static in a member function of a class template")

# The macros above are only definitions: each is refused where it is defined, whether or not
# anything expands it; clang sees what they declare where they are expanded, which these sources do
# (a macro that spells the storage alone, in a function and at namespace scope).
printf '#include <QString>\n#define KEEP(name) static QString name\nint expands()\n{\n    KEEP(kept);\n    return 0;\n}\n' \
  >"$work/src/Models/PlantedExpansion.cpp"
printf '#include <QString>\n#define KEEP static\nint keptByAMacro()\n{\n    KEEP QString kept;\n    return kept.size();\n}\n' \
  >"$work/src/Models/PlantedStaticMacro.cpp"
printf '#include <QString>\n#define TL thread_local\nTL QString perThread;\n' >"$work/src/Models/PlantedThreadLocalMacro.cpp"
planted+=("a static through a macro that spells the storage alone" "a thread_local through such a macro")
# Qt's lazy static under a macro of our own, expanded where no search for Qt's name finds it; the
# object is made inside Qt's headers, which clang does not judge.
printf '#include <QGlobalStatic>\n#include <QString>\n#define OUR_LAZY(Type, name) \\\n    Q_GLOBAL_STATIC(Type, name)\nOUR_LAZY(QString, wrapped)\n' \
  >"$work/src/Models/PlantedLazyMacro.cpp"
planted+=("a lazy Qt static through a macro of our own")
# A brace that each branch of an #if closes, which the compiler sees once.
printf '#include <QString>\nint afterBranches(bool twice)\n{\n    if (twice) {\n#if defined(PLANTED_NEVER_DEFINED)\n    }\n#else\n    }\n#endif\n    static QString afterThem;\n    return afterThem.size();\n}\n' \
  >"$work/src/Models/PlantedBranches.cpp"
planted+=("a static in a function after an #if whose branches each close a brace")
compiled+=("$work/src/Models/PlantedExpansion.cpp" "$work/src/Models/PlantedStaticMacro.cpp"
           "$work/src/Models/PlantedThreadLocalMacro.cpp" "$work/src/Models/PlantedBranches.cpp")

status=0
output=$(check 2>/dev/null) && { echo "the check passes with every declaration planted" >&2; status=1; }
for i in "${!planted[@]}"; do
  n=$((i + 1))
  case "${planted[$i]}" in
    "a static in a member function of a class template") where='src/Models/PlantedTemplate\.h:6: ' ;;
    "a static through a macro that spells the storage alone") where='src/Models/PlantedStaticMacro\.cpp:2: ' ;;
    "a thread_local through such a macro") where='src/Models/PlantedThreadLocalMacro\.cpp:2: ' ;;
    "a lazy Qt static through a macro of our own") where='src/Models/PlantedLazyMacro\.cpp:3: ' ;;
    "a static in a function after an #if whose branches each close a brace") where='src/Models/PlantedBranches\.cpp:10: ' ;;
    *) where="src/Models/Planted$n\\.[a-z]*:6: " ;;
  esac
  if ! grep -q "^$where" <<<"$output"; then
    echo "not caught by reading: ${planted[$i]}" >&2
    status=1
  fi
done
if grep -q "PlantedAllowed" <<<"$output"; then
  echo "an allowed declaration is refused among the planted ones:" >&2
  grep "PlantedAllowed" <<<"$output" >&2
  status=1
fi

# clang says it of every planted form it can see, where it is declared (a header's where the
# header is), and of none of the allowed ones. It reads them all in one source of src/Models, each
# where it is written: one compiling of Qt's headers rather than one a form.
compiled+=("$work/src/Models/PlantedAllowed.cpp")
printf '#include "%s"\n' "${compiled[@]##*/}" >"$work/src/Models/PlantedTogether.cpp"
said=$("$top/scripts/check-statics.py" --compiler "$commands" "$work/src" "$work/src/Models/PlantedTogether.cpp" \
  2>/dev/null) && {
  echo "clang passes every planted declaration" >&2
  status=1
}
for file in "${compiled[@]}"; do
  name=$(basename "$file" .cpp)
  case "$name" in
    PlantedAllowed) continue ;;
    PlantedExpansion | PlantedStaticMacro) where="src/Models/$name\\.cpp:5:" ;;
    PlantedThreadLocalMacro) where='src/Models/PlantedThreadLocalMacro\.cpp:3:' ;;
    PlantedBranches) where='src/Models/PlantedBranches\.cpp:10:' ;;
    *Includer) where="src/Models/${name%Includer}\\.[a-z]*:6:" ;;
    *) where="src/Models/$name\\.cpp:6:" ;;
  esac
  if ! grep -q "^$where" <<<"$said"; then
    echo "not caught by clang: $(sed -n 6p "$file" 2>/dev/null || true) ($name)" >&2
    status=1
  fi
done
if grep "could not compile\|PlantedAllowed" <<<"$said" >&2; then
  echo "clang refused an allowed declaration or could not compile a planted file" >&2
  status=1
fi

[ $status -eq 0 ] && echo "every planted declaration was caught"
exit $status
