# Sourced by the test scripts.
# stage NAME COMMAND...: runs COMMAND (one program or function), then prints how long it took
# as "== NAME: N s (cpu M s)", also when it failed, and returns its status. M is the processor
# time of the programs it ran, which other work on the machine does not stretch as it does N.
stage() {
  local name=$1 start=$SECONDS cpu_before status=0
  shift
  stage_cpu
  cpu_before=$stage_cpu_ticks
  "$@" || status=$?
  stage_cpu
  echo "== $name: $((SECONDS - start)) s (cpu $(((stage_cpu_ticks - cpu_before) / stage_clk_tck)) s)"
  return $status
}

stage_clk_tck=$(getconf CLK_TCK)

# Sets stage_cpu_ticks to the user and system time of this shell's (or subshell's) finished
# children: the fields cutime and cstime of /proc/PID/stat, after the command name, which may
# hold blanks. Read without a subshell, which would have children of its own.
stage_cpu() {
  local stat
  read -r stat </proc/$BASHPID/stat
  set -- ${stat##*) }
  stage_cpu_ticks=$((${14} + ${15}))
}
