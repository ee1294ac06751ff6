# go-md2man wraps a paragraph's text where it likes, so that a line of text
# may begin with "." or "'" (".vcd, read with ...", "...)"), which groff
# takes for an unknown request and drops with the line. Such a line is
# escaped with "\&"; the requests that go-md2man itself writes are kept.
/^\.$/b
/^[.'](TH|SH|SS|PP|LP|P|TP|IP|RS|RE|nf|fi|nh|hy|ad|na|br|sp|in|ti|EX|EE|B|I|BR|BI|IB|IR|RB|RI|UR|UE|MT|ME)( |$)/b
s/^([.'])/\\\&\1/
