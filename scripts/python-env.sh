# Sourced by the test and fuzz scripts: python3 named by the interpreter's
# own folder. Where a version manager puts a script of its own first in the
# path, that script finds the interpreter anew on each call, which took
# seconds a call on a busy machine; the tests and the seed making call
# python3 hundreds of times.
tw_python_dir="$(python3 -c 'import os, sys; print(os.path.dirname(sys.executable))' 2>/dev/null || true)"
if [ -n "$tw_python_dir" ] && [ "$(command -v python3)" != "$tw_python_dir/python3" ]; then
  export PATH="$tw_python_dir:$PATH"
fi
unset tw_python_dir
