#!/usr/bin/env bash
# How the program ends or pauses in a real terminal: Ctrl-C at the main menu
# and at a typed prompt (SIGINT, status 130), SIGTERM while the size notice
# is up (143), every other signal that ends a program (SIGQUIT, SIGSEGV, ...),
# each with the terminal given back as it was and nothing saved;
# Ctrl-Z and `fg` from a shell with job control, the screen drawn again, also
# after a size change while stopped; and closing the terminal (killing the
# tmux pane) ends the process at once, also when it cannot get SIGHUP, while
# waiting for a key costs no processor time.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
qv_make_drive
drive=$QV_DRIVE


# ends_with <status> <what>: the program has ended with <status>, the terminal
# settings are back, the pane has left the alternate screen with the cursor
# shown and the keypad in its normal mode, and no table was saved.
ends_with() {
  local status
  status=$(qv_exit_status) || qv_fail "$2: the program did not end"
  [[ $status == "$1" ]] || qv_fail "$2: exit status $status, expected $1"
  qv_tty_restored || qv_fail "$2: terminal settings not restored"
  local modes
  modes=$(qv_pane '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}')
  [[ $modes == "0 1 0 0" ]] || qv_fail "$2: alternate screen, cursor, keypad modes are '$modes', expected '0 1 0 0'"
  [[ ! -e $drive/vindar/ostrel/main.txt ]] || qv_fail "$2: the table was saved"
  qv_stop
}

# From the main menu to the buy screen's money prompt, with "12" typed.
typed_12() {
  qv_keys 1
  qv_wait_for "You are buying 0  at 0 each."
  qv_keys 1
  qv_wait_for "Enter the money lost :"
  qv_type 12
  qv_wait_for "Enter the money lost : 12"
}

start_at_menu() {
  QV_LINGER=1 qv_start "$binary" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
}

# Ctrl-C at the main menu.
start_at_menu
qv_keys C-c
ends_with 130 "Ctrl-C at the main menu"

# Ctrl-C halfway through a typed line.
start_at_menu
typed_12
qv_keys C-c
ends_with 130 "Ctrl-C at the money prompt"

# SIGTERM while the terminal is too small (the cursor is hidden then).
start_at_menu
qv_resize 60 20
qv_wait_for "Quorvane needs 80x25"
kill -TERM "$(qv_pid)"
ends_with 143 "SIGTERM with the size notice up"

# Every other signal whose default action ends the program: the terminal is
# given back first, then the program ends by that signal (status 128 + its
# number). The crash signals (ABRT, SEGV, BUS, FPE) have a handler of their
# own; the sanitizers, which would report them as their own findings, leave
# them alone, and no core is written.
crashing=$drive/crashing
cat >"$crashing" <<EOF
#!/bin/sh
ulimit -c 0
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"
exec $(printf '%q' "$binary")
EOF
chmod +x "$crashing"
for sig in QUIT USR1 USR2 ALRM PIPE XCPU ABRT SEGV BUS FPE; do
  QV_LINGER=1 qv_start "$crashing" "$drive"
  qv_wait_for "Quorvane v1.4.13-v1ndar"
  kill -"$sig" "$(qv_pid "$binary")"
  ends_with $((128 + $(kill -l "$sig"))) "SIG$sig at the main menu"
done

# Ctrl-Z at the main menu, then fg: the menu whole again, and keys work.
qv_start_in_shell "$binary" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"
menu=$(qv_rows)
pid=$(qv_pid)
qv_keys C-z
qv_wait_state "$pid" T
qv_wait_for "Stopped"
qv_type fg
qv_keys Enter
qv_wait_rows 1 25 "$menu"
# Ctrl-Z at the money prompt, the terminal made larger while stopped, fg: the
# prompt and what was typed are back, and the line goes on.
typed_12
prompt=$(qv_rows)
qv_keys C-z
qv_wait_state "$pid" T
qv_wait_for "Stopped"
qv_resize 100 30
qv_type fg
qv_keys Enter
qv_wait_rows 1 25 "$prompt"
qv_type 5
qv_keys Enter
qv_wait_for "Enter how many 's :"
qv_type 5
qv_keys Enter
qv_wait_for "You are buying 5  at 25 each."
qv_keys x
qv_wait_for "3. History / Manage"
qv_keys x
ends_with 0 "x after Ctrl-Z and fg"

# Waiting for a key takes no processor time; closing the terminal ends the
# program within two seconds.
start_at_menu
pid=$(qv_pid)
before=$(qv_cpu_ticks "$pid")
sleep 1
after=$(qv_cpu_ticks "$pid")
((after - before <= 5)) || qv_fail "waiting for a key used $((after - before)) clock ticks in one second"
_qv_tmux kill-pane -t "$QV_SESSION"
qv_wait_pid_gone "$pid" 2 || { kill -9 "$pid"; qv_fail "still running after the terminal closed"; }
qv_stop

# The same with SIGHUP blocked, as when the hang-up does not reach the program:
# it sees the terminal gone in its wait.
# In the sanitizer build the leak check is off for this one run: LeakSanitizer
# stops the ending process with ptrace, and with SIGHUP pending and blocked in
# the process group the hang-up has orphaned, its check spins without end.
blocked=$drive/blocked-hangup
cat >"$blocked" <<EOF
#!/bin/sh
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0"
exec perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGHUP)) or die; exec @ARGV' $(printf '%q' "$binary")
EOF
chmod +x "$blocked"
qv_start "$blocked" "$drive"
qv_wait_for "Quorvane v1.4.13-v1ndar"
pid=$(qv_pid "$binary")
grep -q '^SigBlk:.*1$' "/proc/$pid/status" || qv_fail "SIGHUP is not blocked in the program"
_qv_tmux kill-pane -t "$QV_SESSION"
qv_wait_pid_gone "$pid" 2 || { kill -9 "$pid"; qv_fail "still running after the terminal closed, SIGHUP blocked"; }
qv_stop
echo "signals: Ctrl-C, SIGTERM, Ctrl-Z and fg, a closed terminal"
