# Sourced by the measuring scripts: an X display of our own. Xvfb picks a
# free display number itself and says which (-displayfd), so two scripts
# started at once never take the same one, as `xvfb-run -a` can when it
# guesses a number another server then takes.
#   vsu_bench_display DIR   starts it, exports DISPLAY, sets vsu_bench_xvfb
#                           (its pid); its log goes to DIR/xvfb.log
vsu_bench_display() {
    local dir="$1" number
    : > "$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$dir/display" 2> "$dir/xvfb.log" &
    vsu_bench_xvfb=$!
    for _ in $(seq 200); do
        number="$(cat "$dir/display")"
        [ -n "$number" ] && break
        kill -0 "$vsu_bench_xvfb" 2> /dev/null || break
        sleep 0.05
    done
    if [ -z "$number" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$number"
}
