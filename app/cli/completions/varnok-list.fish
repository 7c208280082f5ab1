# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for varnok-list.
complete -c varnok-list -l all -d 'List every account'
complete -c varnok-list -l new -d 'Only messages not seen before'
complete -c varnok-list -l count -d 'Print only the number'
complete -c varnok-list -l waybar -d 'Print Waybar custom-module JSON'
complete -c varnok-list -l mark-seen -d 'Remember the listed messages as seen'
complete -c varnok-list -l format -x -a 'table tsv json' -d 'Form of the listing'
complete -c varnok-list -l settings -r -F -d 'Read this settings file'
complete -c varnok-list -s h -l help -d 'Print a summary of the options'
complete -c varnok-list -s v -l version -d 'Print the version'
