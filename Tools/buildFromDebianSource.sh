# Shared by the scripts that build the program's libraries for another target from Debian's
# own source packages (Tools/Windows/build-deps.sh, Tools/Web/build-deps.sh). Sourced, not run.
#
# The sourcing script sets, before calling anything here:
#   workDir          its work folder; prefix, logs, stamps, src and apt live below it
#   sourcePackages   Debian source package names to fetch
#   steps            step names in dependency order, the first one "fetch"
#   stepCommand      associative array: step name -> function that performs it
#   toolchainFile    the project's CMake toolchain file for the target (for cmakeBuild)
#   prefixVariable   the toolchain file's variable naming the prefix (MEADOW_WEB_DEPS...)
#   jobs             parallel build jobs
# and then calls setUpWorkDir and runSteps.
#
# The sources come through the machine's configured Debian mirror: deb-src entries are
# derived from its deb entries into a private apt configuration under <work-dir>/apt, so the
# system's apt setup stays untouched and apt still checks the archive signatures with the
# keyrings the entries name. Each finished step leaves a stamp; a re-run with everything
# built does nothing. Full logs go to <work-dir>/logs.

setUpWorkDir() {
  prefix=$workDir/prefix
  logDir=$workDir/logs
  stampDir=$workDir/stamps
  srcDir=$workDir/src
  aptDir=$workDir/apt
  mkdir -p "$prefix" "$logDir" "$stampDir" "$srcDir"
  # Steps log everything; fd 3 stays on the terminal for the few lines worth seeing there.
  exec 3>&1
}

# runStep <name> <command...>: one line on the terminal, everything else into the log; on
# failure show the end of the log, since that is where the compiler or apt says what broke.
runStep() {
  local name=$1
  shift
  local log=$logDir/$name.log
  echo "==> $name"
  # Not under 'if': that would switch off errexit inside the step's functions too.
  local status=0
  set +e
  (set -e; "$@") >"$log" 2>&1
  status=$?
  set -e
  if [[ $status -ne 0 ]]; then
    echo "build-deps: '$name' failed; last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# The deb-src twin of every deb entry of the Debian sources, in the format each file uses.
# Only the distribution's own files are read: third-party repositories rarely publish
# sources, and a missing Sources index there would fail the update for nothing.
writeSourceEntries() {
  local listDir=$aptDir/sources.list.d
  rm -rf "$listDir"
  mkdir -p "$listDir"
  : >"$aptDir/sources.list"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list >"$aptDir/sources.list"
  fi
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^Types:.*$/Types: deb-src/I' /etc/apt/sources.list.d/debian.sources \
      >"$listDir/debian.sources"
  fi
  if [[ ! -s $aptDir/sources.list && ! -s $listDir/debian.sources ]]; then
    echo "no Debian package sources configured in /etc/apt" >&2
    return 1
  fi
  cat "$aptDir/sources.list" "$listDir/debian.sources"
}

# apt drops to the _apt user for downloads when run as root, and that user may not write
# into the work dir; downloading as whoever runs the script keeps the files theirs.
privateApt() {
  local tool=$1
  shift
  "$tool" \
    -o Dir::Etc::SourceList="$aptDir/sources.list" \
    -o Dir::Etc::SourceParts="$aptDir/sources.list.d" \
    -o Dir::State::Lists="$aptDir/lists" \
    -o Dir::Cache="$aptDir/cache" \
    -o Dir::Cache::Archives="$aptDir/cache/archives" \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

fetchSources() {
  mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial"
  writeSourceEntries
  privateApt apt-get update
  local package
  for package in "${sourcePackages[@]}"; do
    fetchPackage "$package"
  done
}

# apt-get source into an empty src/<package>, which then holds the one unpacked tree.
downloadSource() {
  local package=$1 request=$2
  rm -rf "${srcDir:?}/$package"
  mkdir -p "$srcDir/$package"
  (cd "$srcDir/$package" && privateApt apt-get --only-source source "$request")
}

# A mirror may list a version in its index whose files it does not serve (seen with the
# security archive); then take the newest version some other configured suite does serve.
fetchPackage() {
  local package=$1
  downloadSource "$package" "$package" && return 0
  local suite
  for suite in $(suitesNewestFirst "$package"); do
    echo "build-deps: $package: newest version unavailable, trying $package/$suite"
    if downloadSource "$package" "$package/$suite"; then
      echo "build-deps: $package: the mirror lacks the newest version's files; using $suite's" >&3
      return 0
    fi
  done
  echo "build-deps: $package: no configured suite serves its source" >&2
  return 1
}

# The suites listing <package>'s source, ordered by the highest version each one has.
suitesNewestFirst() {
  local package=$1
  local -a versions=() suites=()
  local version location suite i j
  while IFS='|' read -r _ version location; do
    version=${version// /}
    suite=$(awk '{print $2}' <<<"$location")
    versions+=("$version")
    suites+=("${suite%/*}")
  done < <(privateApt apt-cache madison "$package" | grep ' Sources$')
  # Insertion sort with dpkg's own version order; there are only a handful of entries.
  for ((i = 1; i < ${#versions[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${versions[j]}" gt "${versions[j - 1]}" || break
      version=${versions[j]} suite=${suites[j]}
      versions[j]=${versions[j - 1]} suites[j]=${suites[j - 1]}
      versions[j - 1]=$version suites[j - 1]=$suite
    done
  done
  printf '%s\n' "${suites[@]}" | awk '!seen[$0]++'
}

# The tree dpkg-source unpacked: upstream sources with Debian's patches applied.
sourceTree() {
  local tree
  tree=$(find "$srcDir/$1" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  [[ -n $tree ]] || { echo "no unpacked source tree for $1" >&2; exit 1; }
  echo "$tree"
}

# Runs the steps in order. Once one step runs, every later one runs too: a fresh fetch or a
# rebuilt library leaves what was built on top of the old one stale.
runSteps() {
  local rebuildRest=0 i step later
  for i in "${!steps[@]}"; do
    step=${steps[i]}
    if [[ $rebuildRest -eq 0 ]]; then
      if [[ -f $stampDir/$step ]]; then
        continue
      fi
      # Drop the later stamps now, so a run broken off halfway cannot leave a stale one.
      rebuildRest=1
      for later in "${steps[@]:i}"; do
        rm -f "$stampDir/$later"
      done
    fi
    if [[ $step == fetch ]]; then
      rm -rf "$prefix" "$workDir/build"
      mkdir -p "$prefix"
    fi
    runStep "$step" "${stepCommand[$step]}"
    touch "$stampDir/$step"
  done
}

# cmakeBuild <name> <source-tree> [cmake options...]: static Release build, installed into
# the prefix, with the project's toolchain file so every library sees the same compilers
# and finds the ones built before it in the prefix only.
cmakeBuild() {
  local name=$1 source=$2
  shift 2
  local build=$workDir/build/$name
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$toolchainFile" \
    -D"$prefixVariable"="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF \
    "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# The music's libraries, built alike for every target (libvorbis links the libogg before it).
buildLibogg() {
  cmakeBuild libogg "$(sourceTree libogg)" -DINSTALL_DOCS=OFF
}

buildLibvorbis() {
  cmakeBuild libvorbis "$(sourceTree libvorbis)"
}
