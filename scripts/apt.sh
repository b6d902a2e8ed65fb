# Sourced by the scripts that install Debian packages: znt_apt WHO ARGS...
# runs apt-get ARGS, first waiting up to five minutes (and saying so, as
# WHO) while another package job holds the package manager's lock: a new
# machine often runs its own package jobs at boot. apt-get itself waits as
# long for the locks it takes after that.
znt_apt_locks='^(/var/lib/dpkg/lock|/var/lib/dpkg/lock-frontend|/var/lib/apt/lists/lock|/var/cache/apt/archives/lock)$'

znt_apt_lock_holder() {
  lslocks --noheadings --output PATH 2>/dev/null | grep -E "$znt_apt_locks" | head -n 1 || true
}

znt_apt() {
  local who=$1 held waited=0
  shift
  held=$(znt_apt_lock_holder)
  if [ -n "$held" ]; then
    echo "$who: another package job holds $held; waiting up to 5 minutes for it" >&2
    while [ -n "$held" ] && [ "$waited" -lt 300 ]; do
      sleep 2
      waited=$((waited + 2))
      held=$(znt_apt_lock_holder)
    done
    if [ -n "$held" ]; then
      echo "$who: $held still held after 5 minutes; trying anyway" >&2
    else
      echo "$who: the package manager's lock is free after ${waited} s" >&2
    fi
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}
