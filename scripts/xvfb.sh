# Sourced by the scripts that need a display of their own. start_xvfb starts
# Xvfb as the tests see the screen (1920x1080, 24-bit, 96 dpi) on a display
# number the server picks itself, exports DISPLAY and sets xvfb_pid (set it
# empty and trap the kill before calling). Returns 1 when the server has not
# come up within 10 s.
start_xvfb() {
  local displayfile
  displayfile=$(mktemp)
  # Xvfb writes the display number it picked to fd 3.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$displayfile" ]; then
    rm -f "$displayfile"
    return 1
  fi
  DISPLAY=":$(head -n1 "$displayfile")"
  export DISPLAY
  rm -f "$displayfile"
}
