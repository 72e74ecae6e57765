package com.quillfen.QfPortableGameClient;

import java.util.ArrayList;
import java.util.List;

/**
 * The calls a stand-in received, one a line as name(argument, ...): texts in double quotes (as they are,
 * without escapes), other values as Java prints them.
 */
public final class QfCallLog {
    private final List<String> lines = new ArrayList<>();

    public void record(String name, Object... args) {
        StringBuilder line = new StringBuilder(name).append('(');
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) line.append(", ");
            Object arg = args[i];
            if (arg instanceof String) {
                line.append('"').append((String) arg).append('"');
            } else {
                line.append(arg);
            }
        }
        line.append(')');
        synchronized (lines) {
            lines.add(line.toString());
        }
    }

    /** The lines recorded since the last call, joined by "\n", and forgets them. */
    public String take() {
        synchronized (lines) {
            String all = String.join("\n", lines);
            lines.clear();
            return all;
        }
    }
}
